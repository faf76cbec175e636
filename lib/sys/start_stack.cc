#include "sys/start_stack.h"
#include "qb/err.h"

namespace Tavo {

bool parse_initial_stack(qb_umword_t *sp, Start_info *out, unsigned limit)
{
  *out = Start_info{};
  qb_umword_t const argc = sp[0];
  if (argc + 2 >= limit)
    return false;
  out->argc = int(argc);
  out->argv = reinterpret_cast<char **>(sp + 1);
  unsigned i = argc + 2;             // the first environment pointer
  out->envp = reinterpret_cast<char **>(sp + i);
  while (i < limit && sp[i])
    ++i;
  ++i;
  out->auxv = sp + i;
  for (; i + 1 < limit; i += 2)
    {
      qb_umword_t const type = sp[i];
      qb_umword_t const value = sp[i + 1];
      if (type == At_null)
        return true;
      if (type == At_tavo_env)
        out->env = reinterpret_cast<Env *>(value);
      else if (type == At_tavo_aux)
        out->aux = reinterpret_cast<Aux *>(value);
      else if (type == At_tavo_kip)
        out->kip = value;
    }
  return false;
}

} // namespace Tavo

namespace Tavo {

namespace {

// Pushes downwards into the local view of the region [top - size, top).
class Pusher
{
public:
  Pusher(void *buf, unsigned size, qb_addr_t top)
    : _buf(static_cast<char *>(buf)), _size(size), _top(top), _sp(top) {}

  bool ok() const { return _ok; }
  qb_addr_t sp() const { return _sp; }

  qb_addr_t bytes(void const *src, unsigned n)
  {
    if (!_ok || n > _sp - (_top - _size))
      {
        _ok = false;
        return _sp;
      }
    _sp -= n;
    auto const *s = static_cast<char const *>(src);
    char *d = local(_sp);
    for (unsigned i = 0; i < n; ++i)
      d[i] = s[i];
    return _sp;
  }

  qb_addr_t word(qb_umword_t v) { return bytes(&v, 4); }
  qb_addr_t string(char const *s)
  {
    unsigned n = 0;
    while (s[n])
      ++n;
    return bytes(s, n + 1);
  }
  void align8() { _sp &= ~qb_addr_t(7); if (_sp < _top - _size) _ok = false; }
  char *local(qb_addr_t a) { return _buf + (a - (_top - _size)); }

private:
  char *_buf;
  unsigned _size;
  qb_addr_t _top;
  qb_addr_t _sp;
  bool _ok = true;
};

enum : unsigned { Max_strings = 256 };

} // namespace

int write_initial_stack(void *buf, unsigned size, qb_addr_t top, Start_stack_input const &in,
                        qb_addr_t *sp)
{
  if (in.num_args > Max_strings || in.num_envs > Max_strings)
    return -QB_ENOMEM;
  Pusher p(buf, size, top);
  qb_addr_t arg_at[Max_strings], env_at[Max_strings];
  // 1. The strings, the first of each kind highest.
  for (unsigned i = 0; i < in.num_args; ++i)
    arg_at[i] = p.string(in.args[i]);
  for (unsigned i = 0; i < in.num_envs; ++i)
    env_at[i] = p.string(in.envs[i]);
  // 2., 3. The loader record.
  p.align8();
  Aux aux = in.aux;
  aux.binary = in.num_args ? arg_at[0] : 0;
  qb_addr_t const aux_at = p.bytes(&aux, sizeof(aux));
  // 4. The terminating capability entry, then the entries below it in table order.
  Env_cap_entry end{};
  end.cap = QB_INVALID_CAP;
  end.flags = Env_cap_entry::End_flags;
  qb_addr_t caps_at = p.bytes(&end, sizeof(end));
  for (unsigned i = in.num_caps; i-- > 0;)
    caps_at = p.bytes(&in.caps[i], sizeof(in.caps[i]));
  // 5. The environment record.
  Env env = in.env;
  env.caps = caps_at;
  qb_addr_t const env_at_addr = p.bytes(&env, sizeof(env));
  // 6., 7. The auxiliary vector, pushed from its end.
  p.align8();
  qb_addr_t const aux_end = p.sp();
  auto pair = [&](qb_umword_t type, qb_umword_t value) { p.word(value); p.word(type); };
  pair(At_null, 0);
  pair(At_tavo_env, env_at_addr);
  pair(At_tavo_kip, in.kip);
  pair(At_tavo_aux, aux_at);
  pair(At_pagesz, 4096);
  pair(At_uid, 0);
  pair(At_euid, 0);
  pair(At_gid, 0);
  pair(At_egid, 0);
  if (in.phnum)
    {
      pair(At_phdr, in.phdr);
      pair(At_phnum, in.phnum);
    }
  if (in.has_interp)
    {
      pair(At_entry, in.entry);
      pair(At_base, in.interp_base);
    }
  // 8. Environment and argument pointers, argc.
  p.word(0);
  for (unsigned i = in.num_envs; i-- > 0;)
    p.word(env_at[i]);
  p.word(0);
  for (unsigned i = in.num_args; i-- > 0;)
    p.word(arg_at[i]);
  qb_addr_t argc_at = p.word(in.num_args);
  // 9. argc 8-aligned: the block down to argc moves by one word.
  if (argc_at & 7)
    {
      if (!p.ok() || argc_at - 4 < top - size)
        return -QB_ENOMEM;
      char *from = p.local(argc_at);
      for (qb_addr_t i = 0; i < aux_end - argc_at; ++i)
        from[int(i) - 4] = from[i];
      argc_at -= 4;
    }
  if (!p.ok())
    return -QB_ENOMEM;
  *sp = argc_at;
  return 0;
}

int read_elf_aux(void const *seg, unsigned size, Elf_aux_values *out)
{
  *out = Elf_aux_values{};
  auto const *base = static_cast<unsigned char const *>(seg);
  unsigned at = 0;
  auto word = [&](unsigned off) {
    qb_umword_t v;
    __builtin_memcpy(&v, base + off, 4);
    return v;
  };
  while (at + 4 <= size)
    {
      qb_umword_t const type = word(at);
      if (type == Elf_aux::End)
        return 0;
      if (at + 8 > size)
        return -QB_EINVAL;
      qb_umword_t const len = word(at + 4);
      if (len < 8 || len % 4 || len > size - at)
        return -QB_EINVAL;
      unsigned const values = (len - 8) / 4;
      switch (type)
        {
        case Elf_aux::Reserve_range:
          if (values < 2)
            return -QB_EINVAL;
          if (out->num_ranges == Elf_aux_values::Max_ranges)
            return -QB_ERANGE;
          out->range_start[out->num_ranges] = word(at + 8);
          out->range_end[out->num_ranges++] = word(at + 12);
          break;
        case Elf_aux::Stack_size:
        case Elf_aux::Stack_addr:
        case Elf_aux::Kip_addr:
        case Elf_aux::Ex_regs_flags:
          {
            if (values < 1)
              return -QB_EINVAL;
            qb_umword_t const v = word(at + 8);
            if (type == Elf_aux::Stack_size)
              out->stack_size = v;
            else if (type == Elf_aux::Stack_addr)
              out->stack_addr = v;
            else if (type == Elf_aux::Kip_addr)
              {
                out->has_kip_addr = true;
                out->kip_addr = v;
              }
            else if (v & ~qb_umword_t(Elf_aux::Ex_regs_flags_allowed))
              return -QB_EINVAL;
            else
              out->ex_regs_flags = v;
            break;
          }
        default:
          break;                 // records of other types are skipped
        }
      at += len;
    }
  return 0;
}

} // namespace Tavo
