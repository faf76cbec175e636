#include "sys/debugger.h"

namespace {

enum : qb_umword_t
{
  Op_set_object_name = 0x100,
  Op_add_image_info = 0x107,
};

unsigned length(char const *s)
{
  unsigned n = 0;
  while (s[n])
    ++n;
  return n;
}

// Copies n bytes of name and a NUL into the words from `first` on, the last word
// padded with zeros; answers the number of words written.
unsigned put_name(qb_utcb_t *u, unsigned first, char const *name, unsigned n)
{
  unsigned const words = qb_words_for(n + 1);
  auto *bytes = reinterpret_cast<char *>(&u->mr[first]);
  for (unsigned i = 0; i < 4 * words; ++i)
    bytes[i] = i < n ? name[i] : '\0';
  return words;
}

qb_msg_tag_t call_debugger(unsigned words, qb_cap_sel_t obj, qb_utcb_t *u)
{
  qb_put_cap_item(u, words, obj);
  return qb_invoke(qb_msg_tag(QB_PROTO_DEBUGGER, words, 1, 0), QB_BASE_DEBUGGER_CAP | QB_OP_CALL);
}

} // namespace

qb_msg_tag_t qb_debugger_set_object_name(qb_cap_sel_t sel, char const *name, qb_utcb_t *u)
{
  if (qb_cap_is_invalid(sel))
    return qb_msg_tag(-QB_EINVAL, 0, 0, 0);
  unsigned const n = length(name);
  if (n > QB_DEBUGGER_NAME_MAX)
    return qb_msg_tag(-QB_EMSGTOOLONG, 0, 0, 0);
  u->mr[0] = Op_set_object_name;
  return call_debugger(1 + put_name(u, 1, name, n), sel, u);
}

qb_msg_tag_t qb_debugger_add_image_info(qb_cap_sel_t task, qb_umword_t load_addr,
                                        char const *name, qb_utcb_t *u)
{
  unsigned n = length(name);
  if (n > QB_DEBUGGER_IMAGE_NAME_MAX)
    n = QB_DEBUGGER_IMAGE_NAME_MAX;
  u->mr[0] = Op_add_image_info;
  u->mr[1] = load_addr;
  return call_debugger(2 + put_name(u, 2, name, n), task, u);
}
