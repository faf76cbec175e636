/* The headers as a C program sees them: every static assertion is compiled again in
   C, and the helpers' C versions are handed to the C++ test to compare. */
#include "qb/abi.h"
#include "abi_c_unit.h"

QB_STATIC_ASSERT(QB_OP_REPLY_AND_WAIT == 0xf, "reply and wait");
QB_STATIC_ASSERT(sizeof(qb_timeout_t) == 4 && sizeof(qb_msg_tag_t) == 4 && sizeof(qb_fpage_t) == 4,
                 "single-word types");

uint32_t abi_c_tag(int label, unsigned words, unsigned items, unsigned flags)
{ return qb_msg_tag(label, words, items, flags).raw; }

int abi_c_tag_label(uint32_t raw) { return qb_msg_tag_label(qb_msg_tag_from_raw(raw)); }

uint16_t abi_c_timeout_from_us(uint64_t us) { return qb_timeout_from_us(us); }

uint64_t abi_c_timeout_rel_us(uint16_t v) { return qb_timeout_rel_us(v); }

uint32_t abi_c_fpage_obj(uint32_t sel, unsigned order, unsigned rights)
{ return qb_fpage_obj(sel, order, rights).raw; }

unsigned abi_c_utcb_error_offset(void) { return QB_OFFSETOF(qb_utcb_t, error); }
