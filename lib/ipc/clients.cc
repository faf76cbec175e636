#include "ipc/clients.h"
#include <string.h>
#include "sys/invoke.h"
#include "sys/sys.h"

namespace Tavo {

namespace {

enum : unsigned { Name_max = 244, Register_name_max = 240, Attach_name_max = 216, Msg_bytes = 252 };

qb_msg_tag_t call(qb_cap_sel_t obj, int proto, unsigned words, unsigned items = 0)
{
  return qb_invoke(qb_msg_tag(proto, words, items, 0), (obj & ~qb_umword_t(0x7ff)) | QB_OP_CALL);
}

void no_receive(qb_utcb_t *u)
{
  u->buf_desc = 0;
  u->br[0] = 0;
}

void put_bytes(qb_utcb_t *u, unsigned word, char const *s, unsigned n)
{
  memmove(reinterpret_cast<char *>(&u->mr[word]), s, n);
}

void put64(qb_utcb_t *u, unsigned word, qb_uint64_t v)
{
  u->mr[word] = qb_umword_t(v);
  u->mr[word + 1] = qb_umword_t(v >> 32);
}

// A capability as a map item: control word with the value's flag bits 4-7, an object
// flexpage with its rights bits 0-3.
void put_cap(qb_utcb_t *u, unsigned word, qb_cap_sel_t cap)
{
  u->mr[word] = QB_MAP_ITEM_MAP | (cap & 0xf0);
  u->mr[word + 1] = (cap & QB_CAP_MASK) | QB_FPAGE_OBJ | (cap & 0xf);
}

// The typed item of a reply, which must be there.
int reply_item(qb_msg_tag_t t, qb_utcb_t const *u, qb_umword_t item[2])
{
  unsigned const n = qb_msg_tag_items(t);
  if (n == 0 || n >= 32)
    return -QB_EMSGTOOSHORT;
  if (item)
    {
      item[0] = u->mr[qb_msg_tag_words(t)];
      item[1] = u->mr[qb_msg_tag_words(t) + 1];
    }
  return 0;
}

unsigned words_for(unsigned bytes) { return (bytes + 3) / 4; }

// A region map's reply whose word 0 is the start of the region it placed.
int start_from_reply(qb_msg_tag_t t, qb_utcb_t const *u, qb_addr_t *start)
{
  int r = qb_reply_result(t, u);
  if (r < 0)
    return r;
  if (!qb_msg_tag_words(t))
    return -QB_EMSGTOOSHORT;
  *start = u->mr[0];
  return r;
}

// A dataspace operation on the bytes [offset, offset + size).
int range_op(qb_cap_sel_t ds, qb_umword_t op, qb_uint64_t offset, qb_uint64_t size)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = op;
  put64(u, 2, offset);
  put64(u, 4, size);
  no_receive(u);
  return qb_reply_result(call(ds, TAVO_PROTO_DATASPACE, 6), u);
}

} // namespace

int Namespace::query(qb_cap_sel_t ns, char const *name, unsigned len, qb_umword_t rcv, qb_umword_t *word0,
                     char const **rest, unsigned *rest_len, qb_umword_t item[2])
{
  if (len > Name_max)
    return -QB_EMSGTOOLONG;
  qb_utcb_t *u = qb_utcb();
  put_bytes(u, 2, name, len);
  u->mr[0] = 0;
  u->mr[1] = len;
  u->buf_desc = 0;
  u->br[0] = rcv;
  u->br[1] = 0;
  qb_msg_tag_t t = call(ns, TAVO_PROTO_NAMESPACE, 2 + words_for(len));
  int r = qb_reply_result(t, u);
  if (r < 0)
    return r;
  if (word0)
    *word0 = u->mr[0];
  unsigned const words = qb_msg_tag_words(t);
  if (rest_len)
    *rest_len = 0;
  if (rest)
    *rest = nullptr;
  if (words >= 2)
    {
      qb_umword_t const n = u->mr[1];
      if (n != ~0u && 2 + words_for(n) <= words)
        {
          if (rest_len)
            *rest_len = n;
          if (rest)
            *rest = reinterpret_cast<char const *>(&u->mr[2]);
        }
    }
  if (int e = reply_item(t, u, item))
    return e;
  return r;
}

int Namespace::query_path(qb_cap_sel_t ns, char const *name, unsigned len, qb_cap_sel_t target, unsigned flags,
                          qb_umword_t *local)
{
  if (qb_cap_is_invalid(target))
    qb_enter_kdebug_text("include/qb/re/impl/namespace_impl:31: Assertion \"target.is_valid()\" failed.\n");
  if (!len)
    return 0;
  char buf[Name_max];
  for (;;)
    {
      qb_umword_t item[2];
      char const *rest;
      unsigned rest_len;
      qb_umword_t const rcv = (target & QB_CAP_MASK) | QB_RCV_BUF_SINGLE_CAP | (local ? QB_RCV_BUF_LOCAL_ID : 0);
      int r = query(ns, name, len, rcv, nullptr, &rest, &rest_len, item);
      if (r < 0)
        return r;
      if (local && (item[0] & QB_RCV_ITEM_CAP_MASK) == QB_RCV_ITEM_CAP_LOCAL_ID)
        {
          *local = item[1];
          return int(rest_len);
        }
      if (!(r & 0x20) || !(flags & 1))
        return r;
      if (!rest_len || rest_len > sizeof(buf))
        return 0;
      // The rest lies in the UTCB, which the next query overwrites.
      memcpy(buf, rest, rest_len);
      name = buf;
      len = rest_len;
      ns = target;
    }
}

int Namespace::query_timeout(qb_cap_sel_t ns, char const *name, unsigned len, qb_cap_sel_t target,
                             int timeout_ms, qb_umword_t *local, unsigned flags)
{
  if (!len || timeout_ms < 0)
    return -QB_EINVAL;
  int pause = timeout_ms > 0 ? 10 : 0;
  int left = timeout_ms;
  for (;;)
    {
      int r = query_path(ns, name, len, target, flags, local);
      if (r != -QB_EAGAIN || pause == left)
        return r;
      qb_sleep(qb_umword_t(pause));
      if (left > 0)
        {
          left -= pause;
          if (left < 0)
            {
              pause = left = 0;
              continue;
            }
        }
      if (pause <= 99)
        pause *= 2;
    }
}

int Namespace::query_timeout(qb_cap_sel_t ns, char const *name, qb_cap_sel_t target, int timeout_ms,
                             qb_umword_t *local, unsigned flags)
{
  return query_timeout(ns, name, unsigned(strlen(name)), target, timeout_ms, local, flags);
}

int Namespace::register_obj(qb_cap_sel_t ns, unsigned flags, char const *name, unsigned len, qb_cap_sel_t cap)
{
  if (len > Register_name_max)
    return -QB_EMSGTOOLONG;
  qb_utcb_t *u = qb_utcb();
  unsigned const words = 3 + words_for(len);
  bool const item = !qb_cap_is_invalid(cap);
  if (item && words + 2 > QB_MSG_DATA_WORDS)
    return -QB_EMSGTOOLONG;
  put_bytes(u, 3, name, len);
  u->mr[0] = 1;
  u->mr[1] = flags;
  u->mr[2] = len;
  if (item)
    put_cap(u, words, cap);
  no_receive(u);
  return qb_reply_result(call(ns, TAVO_PROTO_NAMESPACE, words, item ? 1 : 0), u);
}

int Namespace::unlink(qb_cap_sel_t ns, char const *name, unsigned len)
{
  if (len > Name_max)
    return -QB_EMSGTOOLONG;
  qb_utcb_t *u = qb_utcb();
  put_bytes(u, 2, name, len);
  u->mr[0] = 3;
  u->mr[1] = len;
  no_receive(u);
  return qb_reply_result(call(ns, TAVO_PROTO_NAMESPACE, 2 + words_for(len)), u);
}

int Dataspace::map(qb_cap_sel_t ds, qb_uint64_t offset, qb_uint64_t spot, unsigned flags, qb_umword_t const rcv[3],
                   qb_umword_t item[2])
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0;
  put64(u, 2, offset);
  put64(u, 4, spot);
  u->mr[6] = flags;
  u->buf_desc = 0;
  unsigned b = 0;
  u->br[b++] = rcv[0];
  u->br[b++] = rcv[1];
  if (rcv[0] & QB_RCV_BUF_TASK_SEL)
    u->br[b++] = rcv[2];
  u->br[b] = 0;
  qb_msg_tag_t t = call(ds, TAVO_PROTO_DATASPACE, 7);
  int r = qb_reply_result(t, u);
  if (r < 0)
    return r;
  if (int e = reply_item(t, u, item))
    return e;
  return r;
}

int Dataspace::map_region(qb_cap_sel_t ds, qb_uint64_t offset, unsigned *order, unsigned flags, qb_uint64_t spot,
                          qb_cap_sel_t dst_task)
{
  qb_uint64_t const size = qb_uint64_t(1) << *order;
  qb_umword_t rcv[3];
  bool const task = !qb_cap_is_invalid(dst_task);
  rcv[0] = QB_RCV_BUF_MAP | (task ? QB_RCV_BUF_TASK_SEL : 0);
  rcv[1] = qb_fpage_mem(qb_addr_t(spot & ~(size - 1)), *order, QB_FPAGE_RWX).raw;
  rcv[2] = dst_task;
  qb_umword_t item[2];
  int r = map(ds, offset, spot & (size - 1), flags, rcv, item);
  if (r < 0)
    return r;
  // The received item's first word carries the kind and order of what was sent.
  *order = qb_fpage_order(qb_fpage_from_raw(item[0]));
  return r;
}

int Dataspace::map_all(qb_cap_sel_t ds, qb_uint64_t offset, unsigned flags, qb_addr_t lo, qb_addr_t hi,
                       qb_cap_sel_t dst_task)
{
  qb_uint64_t a = lo & ~0xfffu;
  qb_uint64_t const end = (qb_uint64_t(hi) + 0xfff) & ~qb_uint64_t(0xfff);
  unsigned order = 12;
  while (a < end)
    {
      while (order > 12 && ((a & ((qb_uint64_t(1) << order) - 1)) || a + (qb_uint64_t(1) << order) > end))
        --order;
      while (order < 30 && !(a & ((qb_uint64_t(2) << order) - 1)) && a + (qb_uint64_t(2) << order) <= end)
        ++order;
      unsigned got = order;
      int r = map_region(ds, offset, &got, flags, a, dst_task);
      if (r < 0)
        return r;
      // A piece below a page would never advance: the server's answer is no mapping.
      if (got < 12)
        return -QB_EINVAL;
      if (got < order)
        order = got;
      a += qb_uint64_t(1) << order;
      offset += qb_uint64_t(1) << order;
    }
  return 0;
}

qb_uint64_t Dataspace::info(qb_cap_sel_t ds, qb_umword_t *flags, int *err)
{
  int e = 0;
  if (!err)
    err = &e;
  *err = -QB_EINVAL;
  if (qb_cap_is_invalid(ds))
    return 0;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 2;
  no_receive(u);
  qb_msg_tag_t t = call(ds, TAVO_PROTO_DATASPACE, 1);
  *err = qb_reply_result(t, u);
  if (*err >= 0 && (qb_msg_tag_words(t) < 4 || qb_msg_tag_items(t) >= 32))
    *err = -QB_EMSGTOOSHORT;
  if (*err < 0)
    return 0;
  *err = 0;
  if (flags)
    *flags = u->mr[2];
  return u->mr[0] | qb_uint64_t(u->mr[1]) << 32;
}

int Dataspace::clear(qb_cap_sel_t ds, qb_uint64_t offset, qb_uint64_t size)
{
  return range_op(ds, 1, offset, size);
}

int Dataspace::copy_in(qb_cap_sel_t ds, qb_uint64_t dst_offs, qb_cap_sel_t src, qb_uint64_t src_offs,
                       qb_uint64_t size)
{
  if (qb_cap_is_invalid(src))
    return -QB_EMSGMISSARG;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 3;
  put64(u, 2, dst_offs);
  put64(u, 4, src_offs);
  put64(u, 6, size);
  put_cap(u, 8, src);
  no_receive(u);
  return qb_reply_result(call(ds, TAVO_PROTO_DATASPACE, 8, 1), u);
}

int Dataspace::allocate(qb_cap_sel_t ds, qb_uint64_t offset, qb_uint64_t size)
{
  return range_op(ds, 4, offset, size);
}

int Mem_alloc::alloc(qb_cap_sel_t mem, long size, qb_cap_sel_t target, unsigned flags, unsigned align,
                     qb_umword_t extra)
{
  qb_utcb_t *u = qb_utcb();
  qb_umword_t const w[] = { TAVO_PROTO_DATASPACE, 0x40081, qb_umword_t(size), 0x40001, flags, 0x40001, align,
                            0x40001, extra };
  unsigned const n = (flags & 8) ? 9 : 7;
  memcpy(u->mr, w, n * 4);
  u->buf_desc = 0;
  u->br[0] = (target & QB_CAP_MASK) | QB_RCV_BUF_SINGLE_CAP;
  qb_msg_tag_t t = call(mem, QB_PROTO_FACTORY, n);
  if (qb_msg_tag_has_error(t))
    return -2000 - int(qb_utcb_error_code(u));
  return qb_msg_tag_label(t);
}

int Rm::attach(qb_cap_sel_t rm, qb_addr_t *start, qb_umword_t size, qb_umword_t flags, qb_cap_sel_t ds,
               qb_uint64_t offset, unsigned align, qb_umword_t client_sel, char const *name, unsigned name_len,
               qb_uint64_t backing_offset)
{
  if (name_len > Attach_name_max)
    return -QB_EMSGTOOLONG;
  unsigned const name_at = 9 * 4;
  unsigned const back_at = (name_at + name_len + 7) & ~7u;
  unsigned const end = back_at + 8;
  if (end > Msg_bytes)
    return -QB_EMSGTOOLONG;
  bool const item = !qb_cap_is_invalid(ds);
  if (item && Msg_bytes - end < 8)
    return -QB_EMSGTOOLONG;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0;
  u->mr[1] = *start;
  u->mr[2] = size;
  u->mr[3] = flags;
  put64(u, 4, offset);
  reinterpret_cast<unsigned char *>(&u->mr[6])[0] = static_cast<unsigned char>(align);
  u->mr[7] = client_sel;
  u->mr[8] = name_len;
  put_bytes(u, 9, name, name_len);
  put64(u, back_at / 4, backing_offset);
  unsigned const words = end / 4;
  if (item)
    put_cap(u, words, ds);
  no_receive(u);
  return start_from_reply(call(rm, TAVO_PROTO_RM, words, item ? 1 : 0), u, start);
}

int Rm::attach_named(qb_cap_sel_t rm, qb_addr_t *start, qb_umword_t size, qb_umword_t flags, qb_cap_sel_t ds,
                     qb_uint64_t offset, unsigned align, qb_cap_sel_t dst_task, char const *name,
                     qb_uint64_t backing_offset)
{
  bool const item = !qb_cap_is_invalid(ds) && (flags & 0xf) && !(flags & 0x800);
  qb_umword_t const client = item ? (ds & ~qb_umword_t(0x7ff)) : QB_INVALID_CAP;
  char const nul = 0;
  char const *n = name && *name ? name : &nul;
  unsigned const len = unsigned(name && *name ? strlen(name) + 1 : 1);
  int r = attach(rm, start, size, flags, item ? ds : QB_INVALID_CAP, offset, align, client, n, len,
                 backing_offset);
  if (r < 0)
    return r;
  if ((flags & 0x180000) == 0x80000)
    return Dataspace::map_all(ds, offset, flags & 0xff, *start, *start + size, dst_task);
  return r;
}

int Rm::detach(qb_cap_sel_t rm, qb_addr_t addr, qb_umword_t size, qb_cap_sel_t *client_sel, qb_cap_sel_t task,
               qb_umword_t flags)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 1;
  u->mr[1] = addr;
  u->mr[2] = size;
  u->mr[3] = flags;
  no_receive(u);
  qb_msg_tag_t t = call(rm, TAVO_PROTO_RM, 4);
  int r = qb_reply_result(t, u);
  if (r < 0)
    return r;
  if (qb_msg_tag_words(t) < 3)
    return -QB_EMSGTOOSHORT;
  qb_uint64_t a = u->mr[0];
  qb_uint64_t left = (qb_uint64_t(u->mr[1]) + 0xfff) & ~qb_uint64_t(0xfff);
  if (client_sel)
    *client_sel = u->mr[2];
  if (qb_cap_is_invalid(task))
    return r;
  qb_uint64_t piece = 0x1000;
  while (left)
    {
      while (piece * 2 <= left && !(a & (piece * 2 - 1)))
        piece *= 2;
      while (piece > left)
        piece /= 2;
      unsigned order = 0;
      while ((qb_uint64_t(1) << order) < piece)
        ++order;
      u->mr[0] = 1;
      u->mr[1] = 0x80000000;
      u->mr[2] = qb_fpage_mem(qb_addr_t(a), order, QB_FPAGE_RWX).raw;
      call(task, QB_PROTO_TASK, 3);
      a += piece;
      left -= piece;
    }
  return r;
}

int Rm::find(qb_cap_sel_t rm, qb_addr_t *addr, qb_umword_t *size, qb_umword_t *flags, qb_uint64_t *offset,
             qb_cap_sel_t *ds)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 2;
  u->mr[1] = *addr;
  u->mr[2] = *size;
  no_receive(u);
  qb_msg_tag_t t = call(rm, TAVO_PROTO_RM, 3);
  int r = qb_reply_result(t, u);
  if (r < 0)
    return r;
  unsigned const w = qb_msg_tag_words(t);
  if (w >= 1)
    *addr = u->mr[0];
  if (w >= 2)
    *size = u->mr[1];
  if (w >= 3 && flags)
    *flags = u->mr[2];
  if (w >= 6 && offset)
    *offset = u->mr[4] | qb_uint64_t(u->mr[5]) << 32;
  if (w >= 7 && ds)
    *ds = u->mr[6];
  return w < 7 ? -QB_EMSGTOOSHORT : r;
}

int Rm::reserve_area(qb_cap_sel_t rm, qb_addr_t *start, qb_umword_t size, qb_umword_t flags, unsigned align)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 3;
  u->mr[1] = *start;
  u->mr[2] = size;
  u->mr[3] = flags;
  reinterpret_cast<unsigned char *>(&u->mr[4])[0] = static_cast<unsigned char>(align);
  no_receive(u);
  return start_from_reply(call(rm, TAVO_PROTO_RM, 5), u, start);
}

int Rm::free_area(qb_cap_sel_t rm, qb_addr_t addr)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 4;
  u->mr[1] = addr;
  no_receive(u);
  return qb_reply_result(call(rm, TAVO_PROTO_RM, 2), u);
}

int Rm::get_areas(qb_cap_sel_t rm, qb_addr_t start, qb_umword_t const **records)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 6;
  u->mr[1] = start;
  no_receive(u);
  qb_msg_tag_t t = call(rm, TAVO_PROTO_RM, 2);
  int r = qb_reply_result(t, u);
  if (r < 0)
    return r;
  if (qb_msg_tag_words(t) < 2 * unsigned(r))
    return -QB_EMSGTOOSHORT;
  *records = u->mr;
  return r;
}

namespace {
// The service-name rule: the first min(n, 16) bytes equal, and the entry's name ends
// at n unless n is 16.
Env_cap_entry const *find_cap(Env const *env, char const *name, unsigned n)
{
  if (!env || !env->caps || n > Env_cap_entry::Name_len)
    return nullptr;
  for (auto const *e = reinterpret_cast<Env_cap_entry const *>(uintptr_t(env->caps)); !e->is_end(); ++e)
    if (!memcmp(e->name, name, n) && (n == Env_cap_entry::Name_len || e->name[n] == 0))
      return e;
  return nullptr;
}
}

long resolve_path_cap(Env const *env, Slot_alloc &slots, char const *path, unsigned len, int timeout_ms,
                      unsigned flags)
{
  if (len && path[0] == '/')
    {
      ++path;
      --len;
    }
  unsigned comp = 0;
  while (comp < len && path[comp] != '/')
    ++comp;
  Env_cap_entry const *e = find_cap(env, path, comp);
  if (!e)
    return -QB_ENOENT;
  if (comp >= len)
    return e->cap;
  qb_cap_sel_t slot = slots.alloc();
  if (qb_cap_is_invalid(slot))
    return -QB_ENOMEM;
  int r = Namespace::query_timeout(e->cap, path + comp + 1, len - comp - 1, slot, timeout_ms, nullptr, flags);
  if (r < 0)
    {
      slots.free(slot);
      return r;
    }
  return slot;
}

} // namespace Tavo
