#include "debugger/views/telv_object_ops.h"
#include "platform/libc/kformat.h"

namespace Telv_object_ops {

namespace {

enum : unsigned { Group_console = 0, Group_object = 1, Group_tbuf = 2, Group_none = 4, Group_kmem = 5 };

qb_msg_tag_t error(int e) { return qb_msg_tag(-e, 0, 0, 0); }
qb_msg_tag_t ok() { return qb_msg_tag(0, 0, 0, 0); }
bool writable(Mword rights) { return rights & QB_CAP_RIGHT_W; }

// Bytes of the message from word `first` on.
Mword bytes_from(unsigned words, unsigned first) { return words > first ? 4 * (words - first) : 0; }
Mword min(Mword a, Mword b) { return a < b ? a : b; }
char const *text_at(qb_utcb_t const *in, unsigned word)
{
  return reinterpret_cast<char const *>(&in->mr[word]);
}

// Console output of user text: control bytes other than newline and tab become '.',
// so that a program cannot steer the operator's terminal.
void put_clean(Telv_object_env &env, char const *text, Mword len)
{
  char buf[32];
  Mword n = 0;
  for (Mword i = 0; i < len; ++i)
    {
      unsigned char c = static_cast<unsigned char>(text[i]);
      buf[n++] = (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f ? '.' : char(c);
      if (n == sizeof(buf))
        {
          env.put(buf, n);
          n = 0;
        }
    }
  if (n)
    env.put(buf, n);
}

void put_number(Telv_object_env &env, char const *fmt, unsigned long v)
{
  char buf[16];
  int n = ksnprintf(buf, sizeof(buf), fmt, v);
  env.put(buf, n > 0 ? Mword(n) : 0);
}

qb_msg_tag_t console(Telv_object_env &env, Mword rights, unsigned code, unsigned words,
                     qb_utcb_t const *in)
{
  if (words < 2)
    return error(QB_EMSGTOOSHORT);
  Mword const w1 = in->mr[1];
  switch (code)
    {
    case 0:
      {
        if (!writable(rights))
          return error(QB_EPERM);
        Mword len = min(w1, bytes_from(words, 2));
        char const *t = text_at(in, 2);
        if (len > 2 && t[0] == '*' && t[1] == '#')
          {
            if (!command_string_allowed(t + 2, len - 2))
              return error(QB_EPERM);
            env.run_commands(t + 2, len - 2);
          }
        else
          env.enter_text(t, len);
        return ok();
      }
    case 1:
      {
        char c = char(w1);
        put_clean(env, &c, 1);
        return ok();
      }
    case 2:
      put_clean(env, text_at(in, 2), min(w1, bytes_from(words, 2)));
      return ok();
    case 3: put_number(env, "%08lx", w1); return ok();
    case 4: put_number(env, "%05lx", w1 & 0xfffff); return ok();
    case 5: put_number(env, "%04lx", w1 & 0xffff); return ok();
    case 6: put_number(env, "%03lx", w1 & 0xfff); return ok();
    case 7: put_number(env, "%02lx", w1 & 0xff); return ok();
    case 8: put_number(env, "%lu", w1); return ok();
    default: return error(QB_ENOSYS);
    }
}

// Text into an entry: at most max characters, '.' for control bytes, then a NUL.
void store_text(Tb_entry *e, unsigned offset, char const *text, Mword len, Mword max)
{
  len = min(len, max);
  char *to = &e->at<char>(offset);
  for (Mword i = 0; i < len; ++i)
    to[i] = static_cast<unsigned char>(text[i]) < 0x20 ? '.' : text[i];
  to[len] = '\0';
}

qb_msg_tag_t tbuf(Telv_object_env &env, Mword rights, Mword op, unsigned words, qb_utcb_t const *in)
{
  static unsigned char const min_words[] = { 0, 2, 1, 1, 5, 2 };
  unsigned code = op & 0xff;
  if (code == 0 || code >= sizeof(min_words))
    return error(QB_ENOSYS);
  if (words < min_words[code])
    return error(QB_EMSGTOOSHORT);
  Tb_entry *e = nullptr;
  switch (op)
    {
    case Op_tbuf_clear:
      if (!writable(rights))
        return error(QB_EPERM);
      env.clear_tbuf();
      return ok();
    case Op_tbuf_dump:
      if (!writable(rights))
        return error(QB_EPERM);
      env.run_commands("*tbufdumpgzip_mode_", 19);
      return ok();
    case Op_tbuf_text:
      e = env.new_entry(Tb_entry::Ke);
      store_text(e, 36, text_at(in, 2), min(in->mr[1], bytes_from(words, 2)), Ke_text_max);
      break;
    case Op_tbuf_regs:
      e = env.new_entry(Tb_entry::Ke_reg);
      e->at<Mword>(36) = in->mr[1];
      e->at<Mword>(40) = in->mr[2];
      e->at<Mword>(44) = in->mr[3];
      store_text(e, 48, text_at(in, 5), min(in->mr[4], bytes_from(words, 5)), Ke_reg_text_max);
      break;
    case Op_tbuf_bin:
      {
        e = env.new_entry(Tb_entry::Ke_bin);
        Mword n = min(min(in->mr[1], Ke_bin_count_max), bytes_from(words, 2));
        n = min(n, Ke_bin_max);
        char const *from = text_at(in, 2);
        for (Mword i = 0; i < n; ++i)
          e->at<char>(36 + i) = from[i];
        break;
      }
    }
  e->commit();
  return ok();
}

// Group 1: the first capability item names the object.
qb_msg_tag_t object(Telv_object_env &env, Mword rights, Mword op, qb_msg_tag_t tag,
                    qb_utcb_t *in, qb_utcb_t *out)
{
  unsigned words = qb_msg_tag_words(tag);
  if (qb_msg_tag_items(tag) == 0 || words + 2 > QB_MSG_DATA_WORDS
      || qb_fpage_type(qb_fpage_from_raw(in->mr[words + 1])) != QB_FPAGE_OBJ)
    {
      out->error = QB_IPC_SEMSGOVERFLOW;
      return qb_msg_tag_from_raw(QB_MSG_TAG_ERROR);
    }
  Mword index = qb_fpage_index(qb_fpage_from_raw(in->mr[words + 1]));
  Telv_object_env::Cap c;
  if (index >= Cap_index_limit || !env.lookup(index, &c) || !c.obj)
    return error(QB_EINVAL);
  switch (op)
    {
    case Op_set_name:
    case Op_image_info:
      // Renaming an object or recording an image for a task changes what the
      // operator sees of it: only a holder of a writable capability may.
      if (!writable(c.rights))
        return error(QB_EPERM);
      break;
    case Op_id_of_address:
    case Op_switch_event:
    case Op_object_dump:
      // Kernel layout and system-wide switches: the debugger capability's W right.
      if (!writable(rights))
        return error(QB_EPERM);
      break;
    default:
      break;
    }
  in->mr[0] = op & 0xff;
  return env.object_op(op, c, rights, tag, in, out);
}

} // namespace

bool command_string_allowed(char const *text, size_t len)
{
  for (size_t i = 0; i < len; ++i)
    if (text[i] == '^' || text[i] == 'J')
      return false;
  return true;
}

qb_msg_tag_t handle(Telv_object_env &env, Mword rights, qb_msg_tag_t tag, qb_utcb_t *in,
                    qb_utcb_t *out)
{
  if (qb_msg_tag_label(tag) != QB_PROTO_DEBUGGER)
    return error(QB_EBADPROTO);
  unsigned words = qb_msg_tag_words(tag);
  if (words == 0)
    {
      if (qb_msg_tag_items(tag))
        return error(QB_EMSGTOOSHORT);
      if (!writable(rights))
        return error(QB_EPERM);
      env.enter("user");
      return ok();
    }
  Mword op = in->mr[0];
  switch (op >> 8)
    {
    case Group_object: return object(env, rights, op, tag, in, out);
    case Group_tbuf: return tbuf(env, rights, op, words, in);
    case Group_none: return error(QB_ENOSYS);
    case Group_kmem:
      if (op != Op_kmem_usage)
        return error(QB_ENOSYS);
      env.kmem_dump();
      return ok();
    default: return console(env, rights, op & 0xff, words, in);
    }
}

} // namespace Telv_object_ops
