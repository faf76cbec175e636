#include "objects.h"

namespace Rt {
namespace {

enum : Mword
{
  Thread_control = 0,
  Thread_ex_regs = 1,
  Control_set_pager = 0x10000,
  Control_bind = 0x200000,
  Control_set_exc_handler = 0x1000000,
  Thread_vcpu_resume = 4,
  Thread_vcpu_control = 7,
  Thread_virq_notify = 8,
  Irq_sender_detach = 1,
  Irq_sender_attach_vcpu = 2,
  Irq_trigger = 2,
  Task_vgicc_map = 18,
  Task_map = 0,
  Task_unmap = 1,
  Task_cap_info = 2,
  Task_add_ku_mem = 3,
};

// A typed item naming a capability of the caller's table with all rights it holds.
void put_cap_item(qb_utcb_t *u, unsigned at, Mword sel)
{
  u->mr[at] = qb_map_item_ctl(0, 0);
  u->mr[at + 1] = qb_fpage_obj(sel, 0, QB_CAP_RIGHTS_RWS).raw;
}

// A factory call whose request the caller has written from word 1 on; the new
// capability lands in slot through a single-capability receive buffer, which is taken
// down again so that no later message maps into it by accident.
int factory_call(Mword factory, Mword slot, int kind, unsigned words, unsigned items)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Mword(kind);
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(slot, 0);
  Result r = call(factory, tag(QB_PROTO_FACTORY, words, items));
  u->br[0] = 0;
  return result_code(r);
}

} // namespace

int create_thread(Mword factory, Mword slot)
{ return factory_call(factory, slot, QB_PROTO_THREAD, 1, 0); }

int create_irq_sender(Mword factory, Mword slot)
{ return factory_call(factory, slot, QB_PROTO_IRQ_SENDER, 1, 0); }

int irq_attach(Mword irq, Mword thread, Mword label)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = 0x10;          // attach
  u->mr[1] = label;
  put_cap_item(u, 2, thread);
  return result_code(call(irq, tag(QB_PROTO_KOBJECT, 2, 1)));
}

int create_gate(Mword factory, Mword slot, Mword thread, Mword label)
{
  qb_utcb_t *u = utcb();
  u->mr[1] = 0;
  u->mr[2] = label;
  bool bound = !qb_cap_is_invalid(thread);
  if (bound)
    put_cap_item(u, 3, thread);
  return factory_call(factory, slot, QB_PROTO_IPC_GATE, 3, bound ? 1 : 0);
}

int create_task(Mword factory, Mword slot, qb_fpage_t utcb_area)
{
  qb_utcb_t *u = utcb();
  u->mr[1] = 0;
  u->mr[2] = utcb_area.raw;
  return factory_call(factory, slot, QB_PROTO_TASK, 3, 0);
}

int create_factory(Mword factory, Mword slot, Mword limit)
{
  qb_utcb_t *u = utcb();
  u->mr[1] = 0;
  u->mr[2] = limit;
  return factory_call(factory, slot, QB_PROTO_FACTORY, 3, 0);
}

int thread_control(Mword thread, Mword pager, Mword exc_handler, Mword task, Mword utcb_addr)
{
  qb_utcb_t *u = utcb();
  Mword flags = 0;
  unsigned items = 0;
  if (!qb_cap_is_invalid(pager))
    flags |= Control_set_pager;
  if (!qb_cap_is_invalid(exc_handler))
    flags |= Control_set_exc_handler;
  if (!qb_cap_is_invalid(task))
    {
      flags |= Control_bind;
      put_cap_item(u, 6, task);
      items = 1;
    }
  u->mr[0] = Thread_control | flags;
  u->mr[1] = pager & QB_CAP_MASK;
  u->mr[2] = exc_handler & QB_CAP_MASK;
  u->mr[3] = 0;
  u->mr[4] = 0;
  u->mr[5] = utcb_addr;
  return result_code(call(thread, tag(QB_PROTO_THREAD, 6, items)));
}

int thread_ex_regs(Mword thread, Mword ip, Mword sp, Mword flags)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Thread_ex_regs | flags;
  u->mr[1] = ip;
  u->mr[2] = sp;
  return result_code(call(thread, tag(QB_PROTO_THREAD, 3)));
}

int start_thread(Mword factory, Mword slot, Mword task, Mword utcb_addr, Mword pager,
                 Mword exc_handler, void (*entry)(), void *sp)
{
  int r = create_thread(factory, slot);
  if (r >= 0)
    r = thread_control(slot, pager, exc_handler, task, utcb_addr);
  if (r >= 0)
    r = thread_ex_regs(slot, reinterpret_cast<Mword>(entry), reinterpret_cast<Mword>(sp));
  return r;
}

int task_map(Mword dst_task, Mword src_task, qb_fpage_t fp, Mword send_base)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Task_map;
  u->mr[1] = send_base;
  u->mr[2] = fp.raw;
  put_cap_item(u, 3, src_task);
  return result_code(call(dst_task, tag(QB_PROTO_TASK, 3, 1)));
}

int task_unmap(Mword task, qb_fpage_t fp, Mword mask)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Task_unmap;
  u->mr[1] = mask;
  u->mr[2] = fp.raw;
  return result_code(call(task, tag(QB_PROTO_TASK, 3)));
}

int task_add_ku_mem(Mword task, qb_fpage_t fp)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Task_add_ku_mem;
  u->mr[1] = fp.raw;
  return result_code(call(task, tag(QB_PROTO_TASK, 2)));
}

int task_cap_valid(Mword task, Mword sel)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Task_cap_info;
  u->mr[1] = sel;
  return result_code(call(task, tag(QB_PROTO_TASK, 2)));
}

} // namespace Rt

namespace Rt {

int thread_vcpu_control(Mword thread, Mword flags, Mword state)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Thread_vcpu_control | flags;
  u->mr[1] = state;
  return result_code(call(thread, tag(QB_PROTO_THREAD, 2)));
}

int thread_vcpu_resume(Mword thread)
{
  utcb()->mr[0] = Thread_vcpu_resume;
  return result_code(call(thread, tag(QB_PROTO_THREAD, 1)));
}

int thread_vcpu_resume_mapping(Mword thread, qb_fpage_t fp, Mword send_base)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Thread_vcpu_resume;
  u->mr[1] = qb_map_item_ctl(send_base, 0);
  u->mr[2] = fp.raw;
  return result_code(call(thread, tag(QB_PROTO_THREAD, 1, 1)));
}

int thread_virq_notify(Mword thread, Mword irq)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Thread_virq_notify;
  put_cap_item(u, 1, irq);
  return result_code(call(thread, tag(QB_PROTO_THREAD, 1, 1)));
}

int irq_attach_vcpu(Mword irq, Mword thread, Mword label)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Irq_sender_attach_vcpu;
  u->mr[1] = label;
  put_cap_item(u, 2, thread);
  return result_code(call(irq, tag(QB_PROTO_IRQ_SENDER, 2, 1)));
}

int irq_detach(Mword irq)
{
  utcb()->mr[0] = Irq_sender_detach;
  return result_code(call(irq, tag(QB_PROTO_IRQ_SENDER, 1)));
}

int irq_trigger(Mword irq)
{
  utcb()->mr[0] = Irq_trigger;
  Result r = send(irq, tag(QB_PROTO_IRQ, 1), 0, timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
  return r.failed() ? qb_ipc_error_result(ipc_error()) : 0;
}

int task_vgicc_map(Mword task, qb_fpage_t fp)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Task_vgicc_map;
  u->mr[1] = fp.raw;
  return result_code(call(task, tag(QB_PROTO_TASK, 2)));
}

} // namespace Rt
