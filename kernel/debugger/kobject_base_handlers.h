#pragma once
// The object browser's own generic handlers: requests on debug ids and kernel
// addresses, and the name store's requests and summary.
#include "debugger/kobject_handler.h"

// Operations 0x101 (the object's debug id) and 0x102 (the debug id of the object
// holding a kernel address, -1 for none).
class Telv_base_request_handler : public Telv_kobject_handler
{
public:
  enum : Mword { Op_debug_id = 1, Op_id_of_address = 2 };
  bool serve_request(Kobject_debug_entry *o, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out,
                     qb_msg_tag_t *reply) override;
};

// Operations 0x100 (set the object's name) and 0x105 (the name of a debug id);
// the name in braces on the summary line.
class Telv_names_handler : public Telv_kobject_handler
{
public:
  enum : Mword { Op_set_name = 0, Op_get_name = 5 };
  bool serve_request(Kobject_debug_entry *o, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out,
                     qb_msg_tag_t *reply) override;
  void print_summary(String_buffer &b, Kobject_debug_entry *o, bool dense) override;
};
