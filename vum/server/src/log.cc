#include "log.h"

namespace Vum {

qb_msg_tag_t Log::dispatch(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
{
  int const proto = qb_msg_tag_label(tag);
  unsigned const words = qb_msg_tag_words(tag), items = qb_msg_tag_items(tag);
  switch (proto)
    {
    case QB_PROTO_LOG:
      {
        if (words < 2)
          return err_reply(-QB_EINVAL);
        if (u->mr[0] != 0)
          return err_reply(-QB_ENOSYS);
        qb_umword_t len = u->mr[1];
        if (len > (words - 2) * 4)
          len = (words - 2) * 4;
        _line.write(reinterpret_cast<char const *>(&u->mr[2]), len);
        return err_reply(-QB_ENOREPLY);
      }
    case QB_PROTO_ICU:
      {
        if (words < 1)
          return err_reply(-QB_EMSGTOOSHORT);
        switch (u->mr[0])
          {
          case 0:
          case 1:
            if (words < 2 || items < 1)
              return err_reply(-QB_EMSGTOOSHORT);
            return err_reply(-QB_ENOSYS);
          case 3:
            if (words < 4)
              return err_reply(-QB_EMSGTOOSHORT);
            return err_reply(-QB_ENOSYS);
          case 4:
          case 5:
            return err_reply(-QB_ENOREPLY);
          default:
            return err_reply(-QB_ENOSYS);
          }
      }
    case QB_PROTO_META:
      return meta_reply(tag, u, QB_PROTO_LOG, "N2Qb4VconE", QB_PROTO_ICU);
    default:
      return err_reply(-QB_EBADPROTO);
    }
}

} // namespace Vum
