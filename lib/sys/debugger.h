#pragma once
// The kernel debugger object's protocol, as far as programs name their objects and
// images for it (capability QB_BASE_DEBUGGER_CAP in the first tasks).
#include "sys/sys.h"

enum : unsigned
{
  // A name and its NUL from word 1, then the two item words, all inside the message
  // data words.
  QB_DEBUGGER_NAME_MAX = 4 * (QB_MSG_DATA_WORDS - 3) - 1,        // 239
  // The image's name from word 2.
  QB_DEBUGGER_IMAGE_NAME_MAX = 4 * (QB_MSG_DATA_WORDS - 4) - 1,  // 235
};

// Names the object sel for the debugger (which keeps the first 16 characters).
// Answers a tag labelled -22 without sending when sel is invalid, -1002 when the name
// is longer than QB_DEBUGGER_NAME_MAX, otherwise the result tag of the call.
qb_msg_tag_t qb_debugger_set_object_name(qb_cap_sel_t sel, char const *name, qb_utcb_t *u);

// Records the program image of task (loaded at load_addr) under name, cut to
// QB_DEBUGGER_IMAGE_NAME_MAX characters; answers the result tag.
qb_msg_tag_t qb_debugger_add_image_info(qb_cap_sel_t task, qb_umword_t load_addr,
                                        char const *name, qb_utcb_t *u);
