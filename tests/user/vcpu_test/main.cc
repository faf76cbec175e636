// The vCPU test program: started as the root task next to the real root pager. It
// makes threads vCPUs through the thread protocol and checks the state area the
// kernel lays out, and that the kernel refuses what would let a thread reach
// processor state it must not share: guest kernel mode for a thread whose guest
// registers the kernel does not switch, and a vCPU state that would shrink below
// the extended size. It maps the virtual GIC CPU interface.
//
// Each case prints "vcpu-test: <case>: ok" or "vcpu-test: <case>: FAIL <what was
// seen>"; the program ends with "vcpu-test: done".
#include "objects.h"
#include "print.h"
#include "sys.h"

using namespace Rt;

namespace {

constexpr Mword sel(unsigned slot) { return qb_cap_sel(slot); }

enum : unsigned { Slot_plain = 0x10, Slot_ext, Slot_small, Slot_notify, Slot_virq };

enum : Mword
{
  Thread_op_ex_regs = 1,
  Thread_op_vcpu_resume = 4,
  Thread_op_vcpu_control = 7,
  Thread_op_virq_notify = 8,
  Irq_sender_detach = 1,
  Irq_sender_attach_vcpu = 2,
  Irq_op_trigger = 2,
  Notify_label = 0x5550,
  Virq_label = 0x05000021,          // virtual interrupt 33 at priority 5
  Vcpu_ext = 0x10000,
  Exr_guest_kernel = 0x2000000,
  Task_add_ku_mem = 3,
  Task_vgicc_map = 18,

  State_page = 0xa0000000,          // kernel-user memory for the state areas
  Ext_state = State_page,           // 0x400 bytes from here
  Plain_state = State_page + 0x800,
  Tail_state = State_page + 0xe00,  // room for a plain state only
  Gicv_page = 0xa0100000,

  Host_hcr = 0x180,
  Vmpidr = 0x1c0,
  Vgic_vtr = 0x1d4,
  Vgic_elsr = 0x1e4,
  Host_hcr_image = 0x0838103f,      // the kernel's own bits and TGE
};

constexpr Mword Rcv_bounded = qb_timeout_pair(qb_timeout_from_us(2000000), qb_timeout_from_us(2000000)).raw;

template<typename... Args>
void verdict(char const *name, bool ok, char const *fmt, Args... args)
{
  Rt::verdict("vcpu-test", name, ok, fmt, args...);
}

// A thread of this task, bound to the UTCB of index i, not started.
int make_thread(unsigned slot, unsigned i)
{
  int r = create_thread(Root_factory, sel(slot));
  if (r)
    return r;
  return thread_control(sel(slot), QB_INVALID_CAP, QB_INVALID_CAP, Own_task, 0xffff0000 + i * QB_UTCB_SIZE);
}

Mword word(Mword addr) { return *reinterpret_cast<volatile Mword *>(addr); }

int thread_op(Mword thread, Mword word0, Mword word1, unsigned words = 2)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = word0;
  u->mr[1] = word1;
  u->mr[2] = ~Mword(0);
  return result_code(call(thread, tag(QB_PROTO_THREAD, words)));
}

int vcpu_control(Mword thread, Mword flags, Mword state)
{ return thread_op(thread, Thread_op_vcpu_control | flags, state); }

void put_cap_item(qb_utcb_t *u, unsigned at, Mword cap)
{
  u->mr[at] = qb_map_item_ctl(0, 0);
  u->mr[at + 1] = qb_fpage_obj(cap, 0, QB_CAP_RIGHTS_RWS).raw;
}

int register_notify(Mword thread, Mword irq)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Thread_op_virq_notify;
  put_cap_item(u, 1, irq);
  return result_code(call(thread, tag(QB_PROTO_THREAD, 1, 1)));
}

int attach_vcpu(Mword irq, Mword thread, Mword label)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Irq_sender_attach_vcpu;
  u->mr[1] = label;
  put_cap_item(u, 2, thread);
  return result_code(call(irq, tag(QB_PROTO_IRQ_SENDER, 2, 1)));
}

int irq_sender_op(Mword irq, Mword op)
{
  utcb()->mr[0] = op;
  return result_code(call(irq, tag(QB_PROTO_IRQ_SENDER, 1)));
}

int task_op(Mword op, Mword word1)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = op;
  u->mr[1] = word1;
  return result_code(call(Own_task, tag(QB_PROTO_TASK, 2)));
}

void case_guest_kernel_mode_refused()
{
  int made = make_thread(Slot_plain, 1);
  int r = thread_op(sel(Slot_plain), Thread_op_ex_regs | Exr_guest_kernel, ~Mword(0), 3);
  int self = thread_op(Own_thread, Thread_op_ex_regs | Exr_guest_kernel, ~Mword(0), 3);
  verdict("guest kernel mode refused", made == 0 && r == -QB_EINVAL && self == -QB_EINVAL,
          "create %d, ex_regs mode 2: %d, on itself: %d", made, r, self);
}

void case_extended_vcpu()
{
  int ku = task_op(Task_add_ku_mem, qb_fpage_mem(State_page, 12, QB_FPAGE_RW).raw);
  int made = make_thread(Slot_ext, 2);
  int r = vcpu_control(sel(Slot_ext), Vcpu_ext, Ext_state);
  bool laid_out = r == 0 && word(Ext_state) == 0x38 && word(Ext_state + Host_hcr) == Host_hcr_image
                  && (word(Ext_state + Vgic_vtr) & 0x3f) == 3 && word(Ext_state + Vgic_elsr) == 0xf
                  && word(Ext_state + Vmpidr) != 0;
  verdict("extended vcpu", ku == 0 && made == 0 && laid_out,
          "ku mem %d, create %d, control %d, words %lx %lx vtr %lx elsr %lx", ku, made, r,
          word(Ext_state), word(Ext_state + Host_hcr), word(Ext_state + Vgic_vtr),
          word(Ext_state + Vgic_elsr));
}

void case_state_size()
{
  // A plain vCPU fits where an extended one does not.
  int made = make_thread(Slot_small, 3);
  int ext = vcpu_control(sel(Slot_small), Vcpu_ext, Tail_state);
  int plain = vcpu_control(sel(Slot_small), 0, Tail_state);
  int outside = vcpu_control(sel(Slot_small), 0, State_page + 0x1000);
  int none = vcpu_control(sel(Slot_small), 0, 0);
  verdict("state size", made == 0 && ext == -QB_EINVAL && plain == 0 && outside == -QB_EINVAL
                          && none == -QB_EINVAL,
          "create %d, extended at the tail %d, plain %d, outside %d, address 0: %d", made, ext,
          plain, outside, none);
}

void case_extended_state_not_shrunk()
{
  // Without the flag, but the thread is an extended vCPU: still the full size.
  int tail = vcpu_control(sel(Slot_ext), 0, Tail_state);
  int moved = vcpu_control(sel(Slot_ext), 0, Plain_state);
  verdict("extended state not shrunk", tail == -QB_EINVAL && moved == 0,
          "re-targeted to the tail %d, to a full-size place %d", tail, moved);
}

void case_resume_refused()
{
  int r = thread_op(Own_thread, Thread_op_vcpu_resume, 0, 1);
  verdict("resume refused", r == -QB_ENOSYS, "answered %d", r);
}

void case_gicv_map()
{
  int r = task_op(Task_vgicc_map, qb_fpage_mem(Gicv_page, 12, QB_FPAGE_RW).raw);
  int again = task_op(Task_vgicc_map, qb_fpage_mem(Gicv_page, 12, QB_FPAGE_RW).raw);
  int small = task_op(Task_vgicc_map, qb_fpage_mem(Gicv_page, 11, QB_FPAGE_RW).raw);
  verdict("gicv map", r == 0 && again == 0 && small == -QB_EINVAL, "map %d, again %d, order 11 %d",
          r, again, small);
}

void case_virtual_interrupt_off_the_guest()
{
  // The vCPU runs no guest: a virtual interrupt for it waits and the vCPU's
  // notification IRQ tells its monitor.
  int n = create_irq_sender(Root_factory, sel(Slot_notify));
  int na = irq_attach(sel(Slot_notify), Own_thread, Notify_label);
  int reg = register_notify(sel(Slot_ext), sel(Slot_notify));
  int twice = register_notify(sel(Slot_ext), sel(Slot_notify));
  int v = create_irq_sender(Root_factory, sel(Slot_virq));
  int plain = attach_vcpu(sel(Slot_virq), sel(Slot_plain), Virq_label);
  int va = attach_vcpu(sel(Slot_virq), sel(Slot_ext), Virq_label);
  utcb()->mr[0] = Irq_op_trigger;
  Result t = send(sel(Slot_virq), tag(QB_PROTO_IRQ, 1), 0, Rcv_bounded);
  Result got = wait(Rcv_bounded);
  int detached = irq_sender_op(sel(Slot_virq), Irq_sender_detach);
  bool setup = n == 0 && na == 0 && reg == 0 && twice == -QB_EBUSY && v == 0 && va == 0;
  verdict("virtual interrupt off the guest",
          setup && plain == -QB_EINVAL && !t.failed() && !got.failed() && got.label == Notify_label
            && detached == 1,
          "set-up %d %d %d %d %d %d, plain thread %d, trigger %lx, notified %lx label %lx, detach %d",
          n, na, reg, twice, v, va, plain, t.tag, got.tag, got.label, detached);
}

} // namespace

int main()
{
  print("vcpu-test: start\n");
  case_guest_kernel_mode_refused();
  case_extended_vcpu();
  case_state_size();
  case_extended_state_not_shrunk();
  case_resume_refused();
  case_gicv_map();
  case_virtual_interrupt_off_the_guest();
  print("vcpu-test: done\n");
  sleep_forever();
}
