#include "ipc/epiface.h"

namespace Qb {

namespace {

enum : qb_umword_t { Meta_num_interfaces = 0, Meta_interface = 1, Meta_supports = 2 };
enum : unsigned { Max_name = 243 };

qb_msg_tag_t label_only(long label) { return qb_msg_tag(int(label), 0, 0, 0); }

} // namespace

qb_msg_tag_t meta_dispatch(Type_info const *ti, qb_msg_tag_t tag, qb_utcb_t *u)
{
  unsigned const words = qb_msg_tag_words(tag);
  bool const too_long = words + 2 * qb_msg_tag_items(tag) >= QB_UTCB_MR_WORDS;
  if (words == 0)
    return label_only(-QB_EMSGTOOSHORT);
  switch (u->mr[0])
    {
    case Meta_num_interfaces:
      return label_only(too_long ? -QB_EMSGTOOSHORT : 1);
    case Meta_interface:
      {
        if (words < 2 || too_long)
          return label_only(-QB_EMSGTOOSHORT);
        if (u->mr[1] != 0)
          return label_only(-QB_ERANGE);
        // The root interface has no name: an empty one (length 1, the NUL).
        char const *name = ti->name ? ti->name : "";
        if (*name == '*')
          ++name;
        unsigned n = 0;
        while (n < Max_name && name[n])
          ++n;
        char *dst = reinterpret_cast<char *>(&u->mr[2]);
        for (unsigned i = 0; i < n; ++i)
          dst[i] = name[i];
        dst[n] = 0;
        u->mr[0] = qb_umword_t(ti->proto);
        u->mr[1] = n + 1;
        return qb_msg_tag(0, 2 + qb_words_for(n + 1), 0, 0);
      }
    case Meta_supports:
      if (words < 2 || too_long)
        return label_only(-QB_EMSGTOOSHORT);
      return label_only(ti->has_proto(long(qb_mword_t(u->mr[1]))) ? 1 : 0);
    default:
      return label_only(-QB_ENOSYS);
    }
}

} // namespace Qb
