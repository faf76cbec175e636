#include "debugger/views/log_event_requests.h"
#include "debugger/log_event_table.h"

namespace Log_event_requests {

namespace {

qb_msg_tag_t error(int e) { return qb_msg_tag(-e, 0, 0, 0); }

// The name text from word 2: at most Text_max characters, ending at a NUL or at the
// last byte of the message.
void text_of(qb_msg_tag_t tag, qb_utcb_t const *in, char (&text)[Text_max + 1])
{
  unsigned words = qb_msg_tag_words(tag);
  unsigned present = words > 2 ? 4 * (words - 2) : 0;
  auto const *from = reinterpret_cast<char const *>(&in->mr[2]);
  unsigned n = 0;
  while (n < Text_max && n < present && from[n])
    {
      text[n] = from[n];
      ++n;
    }
  text[n] = '\0';
}

} // namespace

qb_msg_tag_t handle(Log_event_table const &t, void (*set)(unsigned, bool), Mword op,
                    qb_msg_tag_t tag, qb_utcb_t const *in, qb_utcb_t *out)
{
  unsigned words = qb_msg_tag_words(tag);
  switch (op & 0xff)
    {
    case 0x03:
      {
        if (words < 3)
          return error(QB_EINVAL);
        unsigned from = in->mr[1] & 0xff;
        if (from >= t.visible())
          return error(QB_EINVAL);
        char text[Text_max + 1];
        text_of(tag, in, text);
        int i = t.find(text, from);
        out->mr[0] = i < 0 ? ~Mword(0) : Mword(t.type_of(unsigned(i)));
        return qb_msg_tag(0, 1, 0, 0);
      }
    case 0x04:
      {
        if (words < 3)
          return error(QB_EINVAL);
        bool on = in->mr[1] != 0;
        char text[Text_max + 1];
        text_of(tag, in, text);
        for (int i = t.find(text, 0); i >= 0; i = t.find(text, unsigned(i) + 1))
          set(unsigned(i), on);
        return qb_msg_tag(0, 0, 0, 0);
      }
    case 0x06:
      {
        if (words != 2)
          return error(QB_EINVAL);
        unsigned i = in->mr[1] & 0xff;
        if (i >= t.visible())
          return error(QB_EINVAL);
        char const *name = t.at(i).name;
        char const *short_name = Log_event_table::short_name(t.at(i));
        auto *to = reinterpret_cast<char *>(&out->mr[0]);
        unsigned n = 0;
        char const *const texts[2] = { name, short_name };
        for (char const *s : texts)
          {
            for (; *s && n < Names_max; ++s)
              to[n++] = *s;
            if (n < Names_max)
              to[n++] = '\0';
          }
        if (n == Names_max)
          to[n - 1] = '\0';
        return qb_msg_tag(0, (n + 3) / 4, 0, 0);
      }
    default:
      return error(QB_ENOSYS);
    }
}

} // namespace Log_event_requests
