// The task protocol (-11): map from another task, unmap, capability tests,
// kernel-user memory and the virtual GIC CPU interface.
#include "core/context.h"
#include "debugger/string_buffer.h"
#include "debugger/tb_entry.h"
#include "debugger/trace_formatter.h"
#include "qb/fpage.h"
#include "objects/base/kobject_helper.h"
#include "objects/base/kobject_reap_list.h"
#include "objects/mem/map_util.h"
#include "objects/task/task.h"
#include "qb/err.h"
#include "qb/ipc_error.h"
#include "qb/protocols.h"

namespace {

using Kobject_invoke::error;
using Kobject_invoke::ipc_error;
using Kobject_invoke::ok;

constexpr Mword Cap_index_limit = QB_CAP_INDEX_LIMIT;

// A reference for the duration of an operation: the task cannot be freed under it
// even when its last capability goes meanwhile.
class Task_ref
{
public:
  explicit Task_ref(Task *t) : _t(t) { t->inc_ref(); }
  ~Task_ref() { _t->put_ref(); }
  Task_ref(Task_ref const &) = delete;
  Task_ref &operator=(Task_ref const &) = delete;
private:
  Task *_t;
};

Space *caller_space() { return Space::of(::current()); }

// Cap_info with one selector: does it name a capability?
bool selector_valid(Obj_space const &os, Mword sel)
{
  if (sel & QB_CAP_INVALID_BIT)
    return false;
  Capability_entry const *e = os.entry(sel >> QB_CAP_SHIFT);
  return e && !e->empty();
}

Mword slot_word(Obj_space const &os, Mword sel)
{
  Capability_entry const *e = os.entry(sel >> QB_CAP_SHIFT);
  return e ? e->obj_word() : 0;
}

qb_msg_tag_t cap_info(Obj_space const &os, qb_msg_tag_t tag, qb_utcb_t const *in)
{
  switch (qb_msg_tag_words(tag))
    {
    case 2:
      return qb_msg_tag(selector_valid(os, in->mr[1]) ? 1 : 0, 0, 0, 0);
    case 3:
      {
        Mword a = in->mr[1], b = in->mr[2];
        if (a == b)
          return qb_msg_tag(1, 0, 0, 0);
        // Invalid selectors are equal when they differ only in the bits below 11.
        if ((a | b) & QB_CAP_INVALID_BIT)
          return qb_msg_tag((a ^ b) < QB_CAP_INVALID_BIT ? 1 : 0, 0, 0, 0);
        return qb_msg_tag(slot_word(os, a) == slot_word(os, b) ? 1 : 0, 0, 0, 0);
      }
    default:
      return error(QB_EINVAL);
    }
}

// Both existence locks, the lower address first, once when both are the same.
class Two_task_lock
{
public:
  Two_task_lock(Task *a, Task *b) : _g1(a < b ? a : b), _g2(a == b ? nullptr : a < b ? b : a) {}
  bool valid() const { return _g1.valid() && _g2.valid(); }
private:
  Task::Existence_guard _g1, _g2;
};

} // namespace

void Task::print_map_op(String_buffer &buf, Tb_entry const &e)
{
  bool map = e.payload[3] & 1;
  Mword fp = e.payload[2];
  buf.printf("task=[%c:%lx] %s=%lx fpage=[%u/", map ? 'M' : 'U', e.payload[0],
             map ? "snd_base" : "mask", e.payload[1],
             unsigned((fp & QB_FPAGE_ORDER_MASK) >> QB_FPAGE_ORDER_SHIFT));
  switch (fp & QB_FPAGE_TYPE_MASK)
    {
    case QB_FPAGE_MEMORY: buf.printf("mem] addr=%lx", fp & QB_FPAGE_ADDR_MASK); break;
    case QB_FPAGE_IO: buf.printf("io] port=%lx", fp >> QB_FPAGE_ADDR_SHIFT); break;
    case QB_FPAGE_OBJ: buf.printf("obj] cap=C:%lx", fp >> QB_FPAGE_ADDR_SHIFT); break;
    default: buf.printf("spc] fpage=%lx", fp); break;
    }
}

namespace {
Trace_print_formatter const map_op_formatter(Task::print_map_op);
}

Telv_log_event Task::map_log_event = { "Task map\0map", nullptr, &map_op_formatter };
Telv_log_event Task::unmap_log_event = { "Task unmap\0unm", nullptr, &map_op_formatter };

namespace {

void fill_map_entry(Tb_entry *e, Task const *t, qb_utcb_t const *in, bool map)
{
  e->payload[0] = t->dbg_id();
  e->payload[1] = in->mr[1];
  e->payload[2] = in->mr[2];
  e->payload[3] = map ? 1 : 0;
  e->commit();
}

} // namespace

void Task::log_map_op(qb_utcb_t const *in, bool map)
{
  Mword ip = Mword(__builtin_return_address(0));
  if (map)
    {
      if (Mword type = TELV_LOG_SITE_TYPE(map_log_event))
        fill_map_entry(Telv_tbuf::new_entry(type, ip), this, in, true);
    }
  else if (Mword type = TELV_LOG_SITE_TYPE(unmap_log_event))
    fill_map_entry(Telv_tbuf::new_entry(type, ip), this, in, false);
}

qb_msg_tag_t Task::op_map(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
{
  log_map_op(in, true);
  if (!(rights & QB_CAP_RIGHT_W))
    return error(QB_EPERM);

  unsigned words = qb_msg_tag_words(tag);
  if (words < 3 || qb_msg_tag_items(tag) == 0 || words + 2 > QB_MSG_DATA_WORDS || in->mr[words] == 0)
    return error(QB_EINVAL);
  qb_fpage_t src_cap = qb_fpage_from_raw(in->mr[words + 1]);
  if (qb_fpage_type(src_cap) != QB_FPAGE_OBJ)
    return ipc_error(out, QB_IPC_SEMSGOVERFLOW);

  Space *caller = caller_space();
  Mword idx = qb_fpage_index(src_cap);
  if (!caller || idx >= Cap_index_limit)
    return error(QB_EINVAL);
  Obj_space::Cap c = caller->obj_space().lookup(idx);
  Task *src = Task::from_kobject(c.obj);
  if (!src)
    return error(QB_EINVAL);
  // Reading a task's memory and capabilities out of it is as strong as writing
  // them: a read-only task capability must not let its holder copy either.
  if (!(c.rights & QB_CAP_RIGHT_W))
    return error(QB_EPERM);

  qb_fpage_t fp = qb_fpage_from_raw(in->mr[2]);
  if (qb_fpage_type(fp) == QB_FPAGE_OBJ && !((rights & c.rights) & QB_CAP_RIGHT_S))
    fp.raw &= ~Mword(QB_CAP_RIGHT_S);

  Map_result r;
  Kobject_reap_list reap;
  {
    Task_ref dst_ref(this), src_ref(src);
    {
      Two_task_lock locks(src, this);
      if (!locks.valid())
        return error(QB_EINVAL);
      r = fpage_map(src, fp, this, qb_fpage_from_raw(QB_FPAGE_WHOLE_SPACE), in->mr[1], reap.tail());
    }
  }
  reap.del();

  if (r.error() == 0)
    return ok();
  return ipc_error(out, r.error());
}

qb_msg_tag_t Task::op_unmap(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
{
  log_map_op(in, false);
  // Unmapping with the mask's delete bits destroys objects: no read-only holder.
  if (!(rights & QB_CAP_RIGHT_W))
    return error(QB_EPERM);

  unsigned words = qb_msg_tag_words(tag);
  if (words > QB_MSG_DATA_WORDS)
    words = QB_MSG_DATA_WORDS;
  Kobject_reap_list reap;
  {
    Task_ref ref(this);
    Existence_guard g(this);
    if (!g.valid())
      return ipc_error(out, QB_IPC_ENOT_EXISTENT);
    Mword mask = in->mr[1];
    for (unsigned i = 2; i < words; ++i)
      {
        Mword fp = in->mr[i];
        Mword res = fpage_unmap(this, qb_fpage_from_raw(fp), mask, reap.tail());
        out->mr[i] = (fp & ~Mword(0xf)) | (res & 0xf);
      }
  }
  reap.del();
  if (out != in)
    for (unsigned i = 0; i < words && i < 2; ++i)
      out->mr[i] = in->mr[i];
  return ok(qb_msg_tag_words(tag));
}

qb_msg_tag_t Task::op_add_ku_mem(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out,
                                 bool have_reply)
{
  if (!(caps() & Caps_ku_mem))
    return error(QB_ENOSYS);
  // Every region is charged to this task's quota: no read-only holder.
  if (!(rights & QB_CAP_RIGHT_W))
    return error(QB_EPERM);

  Task_ref ref(this);
  Existence_guard g(this);
  if (!g.valid())
    return ipc_error(out, QB_IPC_ENOT_EXISTENT);

  unsigned words = qb_msg_tag_words(tag);
  if (words > QB_MSG_DATA_WORDS)
    words = QB_MSG_DATA_WORDS;
  if (words < 2)
    return ok();
  for (unsigned i = 1; i < words; ++i)
    {
      qb_fpage_t fp = qb_fpage_from_raw(in->mr[i]);
      // The regions added before a bad word stay: they are charged and mapped.
      if (fp.raw == 0 || qb_fpage_type(fp) != QB_FPAGE_MEMORY)
        return error(QB_EINVAL);
      if (int e = alloc_ku_mem(&fp, true))
        return qb_msg_tag(e, 0, 0, 0);
      if (have_reply)
        out->mr[i] = fp.raw;
    }
  return ok(words - 1);
}

qb_msg_tag_t Task::op_vgicc_map(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
{
  if (!(rights & QB_CAP_RIGHT_W))
    return error(QB_EPERM);
  if (qb_msg_tag_words(tag) < 2)
    return error(QB_EINVAL);
  Mword phys = vgic_cpu_page ? vgic_cpu_page() : Mword(No_phys);
  if (phys == No_phys)
    return error(QB_ENOSYS);
  qb_fpage_t fp = qb_fpage_from_raw(in->mr[1]);
  if (qb_fpage_type(fp) != QB_FPAGE_MEMORY || qb_fpage_order(fp) < Page_shift)
    return error(QB_EINVAL);

  Task_ref ref(this);
  Existence_guard g(this);
  if (!g.valid())
    return ipc_error(out, QB_IPC_ENOT_EXISTENT);

  Page_attribs a(Page_attribs::U | Page_attribs::R | Page_attribs::W, Page_attribs::Uncached);
  switch (v_insert(phys, qb_fpage_addr(fp) >> Page_shift, Page_shift, a))
    {
    case Insert_ok:
    case Insert_same:   // already there exactly as asked: not an exhausted memory
      set_vgicc_mapped();
      return ok();
    case Insert_exists:
      return error(QB_EEXIST);
    default:
      return error(QB_ENOMEM);
    }
}

void Task::invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb)
{
  Kobject_invoke::invoke(obj_ref, f, utcb,
                         [this, rights](qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out, bool have_reply) {
    if (qb_msg_tag_label(tag) != QB_PROTO_TASK)
      return error(QB_EBADPROTO);
    if (qb_msg_tag_words(tag) == 0)
      return error(QB_EINVAL);
    switch (in->mr[0])
      {
      case Op_map: return op_map(rights, tag, in, out);
      case Op_unmap: return op_unmap(rights, tag, in, out);
      case Op_cap_info: return cap_info(obj_space(), tag, in);
      case Op_add_ku_mem: return op_add_ku_mem(rights, tag, in, out, have_reply);
      case Op_vgicc_map_arm: return op_vgicc_map(rights, tag, in, out);
      default: return error(QB_ENOSYS);   // Ldt_set_x86 and the rest
      }
  });
}
