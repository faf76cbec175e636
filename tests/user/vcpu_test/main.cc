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

extern "C" unsigned char const guest_image_start[], guest_image_end[];
extern "C" void monitor_entry();

namespace {

constexpr Mword sel(unsigned slot) { return qb_cap_sel(slot); }

enum : unsigned
{
  Slot_plain = 0x10, Slot_ext, Slot_small, Slot_notify, Slot_virq, Slot_guest_task,
  Slot_sender,           // a second thread of this task that sends to the vCPU
  Slot_vcpu_irq,         // an IRQ sender attached to the vCPU thread for messages
  Slot_device = 0x30,   // five IRQ senders for the guest
};

enum : Mword
{
  Thread_op_ex_regs = 1,
  Thread_op_vcpu_resume = 4,
  Notify_label = 0x5550,
  Virq_label = 0x05000021,          // virtual interrupt 33 at priority 5
  Vcpu_ext = 0x10000,
  Exr_guest_kernel = 0x2000000,

  State_page = 0xa0000000,          // kernel-user memory for the state areas
  Ext_state = State_page,           // 0x400 bytes from here
  Plain_state = State_page + 0x800,
  Tail_state = State_page + 0xe00,  // room for a plain state only
  Gicv_page = 0xa0100000,
  Monitor_state_page = 0xa0010000,  // the state of this thread as the guest's vCPU
  Guest_base = 0x40000000,
  Guest_gicv = 0x2c000000,
  Guest_mailbox = 0x50000000,
  Guest_outside = 0x60000000,
  Guest_psr = 0x1df,                // system mode, A, I and F masked

  Saved_pfa = 0x20, Saved_err = 0x24, Saved_r0 = 0x28, Saved_pc = 0x68, Saved_psr = 0x6c,
  Saved_state = 0xae, User_task = 0xb4, Entry_sp = 0xb8, Entry_ip = 0xbc,
  Vgic_hcr = 0x1d0, Vgic_lr0 = 0x1e8, Vtimer_word = 0x218,
  Vtimer_via_vgic = 0x30000 | 27,   // through the virtual GIC, enabled, interrupt 27
  Vtimer_by_upcall = 0x20000 | 27,  // enabled, to the monitor
  Vgic_lr3 = 0x1f4,
  Lr_pending = 0x10000000,
  Resume_flags = 0x27,              // guest mode, IRQs, page faults and exceptions to the monitor
  Ec_dabt_lower = 0x24,

  Ipc_tag = 0x78, Ipc_label = 0x88, Sticky = 0xb0,
  Sticky_ipc_pending = 0x1,
  Err_reason = 0xfc000000, Err_ipc = 0xfc000000, Err_irq = 0xf4000000,
  Msg_proto = 0x71, Reply_proto = 0x72, Msg_word = 0xc0ffee, Msg_label_word = 0x5a5a,
  Irq_msg_label = 0x6660,
  Sender_utcb = 4,
  Guest_go = 0xf40,                 // the guest waits for messages until this word is set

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
void set_word(Mword addr, Mword v) { *reinterpret_cast<volatile Mword *>(addr) = v; }

int thread_op(Mword thread, Mword word0, Mword word1, unsigned words = 2)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = word0;
  u->mr[1] = word1;
  u->mr[2] = ~Mword(0);
  return result_code(call(thread, tag(QB_PROTO_THREAD, words)));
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
  int ku = task_add_ku_mem(Own_task, qb_fpage_mem(State_page, 12, QB_FPAGE_RW));
  int made = make_thread(Slot_ext, 2);
  int r = thread_vcpu_control(sel(Slot_ext), Vcpu_ext, Ext_state);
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
  int ext = thread_vcpu_control(sel(Slot_small), Vcpu_ext, Tail_state);
  int plain = thread_vcpu_control(sel(Slot_small), 0, Tail_state);
  int outside = thread_vcpu_control(sel(Slot_small), 0, State_page + 0x1000);
  int none = thread_vcpu_control(sel(Slot_small), 0, 0);
  verdict("state size", made == 0 && ext == -QB_EINVAL && plain == 0 && outside == -QB_EINVAL
                          && none == -QB_EINVAL,
          "create %d, extended at the tail %d, plain %d, outside %d, address 0: %d", made, ext,
          plain, outside, none);
}

void case_extended_state_not_shrunk()
{
  // Without the flag, but the thread is an extended vCPU: still the full size.
  int tail = thread_vcpu_control(sel(Slot_ext), 0, Tail_state);
  int moved = thread_vcpu_control(sel(Slot_ext), 0, Plain_state);
  verdict("extended state not shrunk", tail == -QB_EINVAL && moved == 0,
          "re-targeted to the tail %d, to a full-size place %d", tail, moved);
}

void case_resume_refused()
{
  // Only a vCPU resumes, and only itself.
  int self = thread_op(Own_thread, Thread_op_vcpu_resume, 0, 1);
  int other = thread_op(sel(Slot_ext), Thread_op_vcpu_resume, 0, 1);
  verdict("resume refused", self == -QB_EINVAL && other == -QB_EINVAL,
          "not a vCPU %d, another thread %d", self, other);
}

void case_gicv_map()
{
  int r = task_vgicc_map(Own_task, qb_fpage_mem(Gicv_page, 12, QB_FPAGE_RW));
  int again = task_vgicc_map(Own_task, qb_fpage_mem(Gicv_page, 12, QB_FPAGE_RW));
  int small = task_vgicc_map(Own_task, qb_fpage_mem(Gicv_page, 11, QB_FPAGE_RW));
  verdict("gicv map", r == 0 && again == 0 && small == -QB_EINVAL, "map %d, again %d, order 11 %d",
          r, again, small);
}

void case_virtual_interrupt_off_the_guest()
{
  // The vCPU runs no guest: a virtual interrupt for it waits and the vCPU's
  // notification IRQ tells its monitor.
  int n = create_irq_sender(Root_factory, sel(Slot_notify));
  int na = irq_attach(sel(Slot_notify), Own_thread, Notify_label);
  int reg = thread_virq_notify(sel(Slot_ext), sel(Slot_notify));
  int twice = thread_virq_notify(sel(Slot_ext), sel(Slot_notify));
  int v = create_irq_sender(Root_factory, sel(Slot_virq));
  int plain = irq_attach_vcpu(sel(Slot_virq), sel(Slot_plain), Virq_label);
  int va = irq_attach_vcpu(sel(Slot_virq), sel(Slot_ext), Virq_label);
  int t = irq_trigger(sel(Slot_virq));
  Result got = wait(Rcv_bounded);
  int detached = irq_detach(sel(Slot_virq));
  bool setup = n == 0 && na == 0 && reg == 0 && twice == -QB_EBUSY && v == 0 && va == 0;
  verdict("virtual interrupt off the guest",
          setup && plain == -QB_EINVAL && t == 0 && !got.failed() && got.label == Notify_label
            && detached == 1,
          "set-up %d %d %d %d %d %d, plain thread %d, trigger %d, notified %lx label %lx, detach %d",
          n, na, reg, twice, v, va, plain, t, got.tag, got.label, detached);
}

// --- the monitor and its guest ---------------------------------------------------------

struct alignas(4096) Page { unsigned char bytes[4096]; };
Page guest_memory;
alignas(8) unsigned char monitor_stack[2048];
unsigned upcalls;

// Five interrupts for four list registers: numbers and priorities (bits 24-28 of
// the label). The guest must take them in priority order, the lowest value first,
// which it does only if the one left waiting was the least urgent.
struct Device { Mword vid, prio; };
constexpr Device devices[] = { { 40, 8 }, { 41, 2 }, { 42, 6 }, { 43, 4 }, { 44, 1 } };
constexpr Mword device_order[] = { 44, 41, 43, 42, 40 };
constexpr unsigned Nr_devices = sizeof(devices) / sizeof(devices[0]);

void raise_devices()
{
  for (unsigned i = 0; i < Nr_devices; ++i)
    {
      Mword slot = sel(Slot_device + i);
      int made = create_irq_sender(Root_factory, slot);
      int at = irq_attach_vcpu(slot, Own_thread, devices[i].vid | devices[i].prio << 24);
      int t = irq_trigger(slot);
      if (made || at || t)
        print("vcpu-test: device %u: FAIL create %d attach %d trigger %d\n", i, made, at, t);
    }
}

void check_device_order(Mword taken)
{
  Mword const *got = reinterpret_cast<Mword const *>(guest_memory.bytes + 0xf80);
  bool ok = taken == Nr_devices;
  for (unsigned i = 0; ok && i < Nr_devices; ++i)
    ok = got[i] == device_order[i];
  print("vcpu-test: guest irqs %lu %lu %lu %lu %lu\n", got[0], got[1], got[2], got[3], got[4]);
  verdict("irq senders through the virtual gic", ok, "took %lu", taken);
}

int resume_vcpu() { return thread_vcpu_resume(Own_thread); }

[[noreturn]] void finish();
uint16_t half(Mword addr) { return *reinterpret_cast<volatile uint16_t *>(addr); }

// --- messages to the vCPU ------------------------------------------------------------

// The second thread: one message and one interrupt while the guest runs with the
// vCPU's interrupts on (upcalls), and one message while they are off (it waits,
// and the monitor's resume takes it). The replies it got are checked at the end.
alignas(8) unsigned char sender_stack[2048];
volatile int sender_replies[2] = { -1, -1 };
volatile int sender_trigger = -1;
Mword resume_pc;

int send_to_vcpu(Mword n)
{
  utcb()->mr[0] = n;
  utcb()->mr[1] = Msg_word;
  return result_code(call(Own_thread, tag(Msg_proto, 2), Msg_label_word));
}

[[noreturn]] void vcpu_sender()
{
  sleep_us(20000);   // the guest is waiting by then
  sender_replies[0] = send_to_vcpu(1);
  sleep_us(20000);
  sender_trigger = irq_trigger(sel(Slot_vcpu_irq));
  receive(Own_thread);   // the monitor's word that the vCPU's interrupts are off
  sender_replies[1] = send_to_vcpu(2);
  sleep_forever();
}

void start_sender()
{
  int irq = create_irq_sender(Root_factory, sel(Slot_vcpu_irq));
  int at = irq_attach(sel(Slot_vcpu_irq), Own_thread, Irq_msg_label);
  if (irq || at)
    print("vcpu-test: vcpu irq: FAIL create %d attach %d\n", irq, at);
  int r = start_thread(Root_factory, sel(Slot_sender), Own_task, 0xffff0000 + Sender_utcb * QB_UTCB_SIZE,
                       QB_INVALID_CAP, QB_INVALID_CAP, vcpu_sender, sender_stack + sizeof(sender_stack));
  if (r)
    print("vcpu-test: sender: FAIL start %d\n", r);
}

// The monitor's kernel mode runs with the vCPU's interrupts off: the second message
// must wait, announced by the IPC-pending flag.
void ask_for_pending_message(Mword st)
{
  int go = result_code(send(sel(Slot_sender), tag(0, 0)));
  for (unsigned i = 0; i < 50 && !(half(st + Sticky) & Sticky_ipc_pending); ++i)
    sleep_us(1000);
  verdict("ipc waits while interrupts are off", go == 0 && (half(st + Sticky) & Sticky_ipc_pending),
          "go %d, sticky %x", go, half(st + Sticky));
}

[[noreturn]] void resume_or_finish()
{
  int r = resume_vcpu();
  print("vcpu-test: resume: FAIL answered %d\n", r);
  finish();
}

// An upcall with the IPC reason: the tag and label in the state's IPC part, the
// words in this thread's UTCB; the sender is answered and the guest resumed as it
// was.
[[noreturn]] void ipc_upcall(Mword st, Mword err)
{
  Mword n = utcb()->mr[0], w = utcb()->mr[1];
  Mword t = word(st + Ipc_tag), label = word(st + Ipc_label);
  uint16_t sticky = half(st + Sticky), saved = half(st + Saved_state);
  if (label == Irq_msg_label)
    {
      // The interrupt's empty message, while the guest waits.
      verdict("irq sender upcall while the guest runs",
              (err & Err_reason) == Err_ipc && t == 0 && !(sticky & Sticky_ipc_pending)
                && saved == Resume_flags && word(st + Saved_pc) != resume_pc,
              "err %lx tag %lx label %lx sticky %x saved %x", err, t, label, sticky, saved);
      *reinterpret_cast<volatile Mword *>(guest_memory.bytes + Guest_go) = 2;
      resume_or_finish();
    }
  bool msg = (err & Err_reason) == Err_ipc && qb_msg_tag_words(qb_msg_tag_from_raw(t)) == 2
             && qb_msg_tag_label(qb_msg_tag_from_raw(t)) == Msg_proto && !(t & QB_MSG_TAG_ERROR)
             && label == Msg_label_word && w == Msg_word && !(sticky & Sticky_ipc_pending)
             && saved == Resume_flags;
  // The first comes while the guest waits, past where it was resumed; the second
  // leaves the state prepared for the resume as it was.
  if (n == 1)
    verdict("ipc upcall while the guest runs", msg && word(st + Saved_pc) != resume_pc, "err %lx tag %lx label %lx words %lx %lx sticky %x saved %x",
            err, t, label, n, w, sticky, saved);
  else
    verdict("pending ipc taken on resume", msg && word(st + Saved_pc) == resume_pc,
            "err %lx tag %lx label %lx words %lx %lx sticky %x saved %x pc %lx", err, t, label, n, w, sticky,
            saved, word(st + Saved_pc));
  if (reply(tag(Reply_proto, 0)).failed())
    print("vcpu-test: reply: FAIL error %u\n", ipc_error());
  // The first lets the guest wait on for the interrupt.
  if (n == 1)
    *reinterpret_cast<volatile Mword *>(guest_memory.bytes + Guest_go) = 1;
  resume_or_finish();
}

[[noreturn]] void finish()
{
  print("vcpu-test: done\n");
  sleep_forever();
}

void prepare_guest_state(Mword st)
{
  for (Mword off = Saved_pfa; off <= Saved_psr; off += 4)
    set_word(st + off, 0);
  set_word(st + Saved_pc, Guest_base);
  set_word(st + Saved_psr, Guest_psr);
  set_word(st + User_task, sel(Slot_guest_task));
  set_word(st + Entry_sp, reinterpret_cast<Mword>(monitor_stack + sizeof(monitor_stack)));
  set_word(st + Entry_ip, reinterpret_cast<Mword>(&monitor_entry));
  set_word(st + Vgic_hcr, 1);
  set_word(st + Vtimer_word, Vtimer_by_upcall);
  *reinterpret_cast<volatile uint16_t *>(st + Saved_state) = Resume_flags;
}

void case_hostile_resume(Mword st)
{
  // Host HCR words that would give the monitor PL1, and a list register that
  // would let the guest end a physical interrupt: refused, nothing entered.
  Mword hcr = word(st + Host_hcr);
  set_word(st + Host_hcr, hcr & ~Mword(0x8000000));
  int no_tge = resume_vcpu();
  set_word(st + Host_hcr, hcr | 0x4000000);
  int tvm = resume_vcpu();
  set_word(st + Host_hcr, hcr);
  set_word(st + Vgic_lr0, 0x80000000 | 26u << 10 | 26 | 0x10000000);
  int hw_lr = resume_vcpu();
  set_word(st + Vgic_lr0, 0);
  verdict("hostile resume refused", no_tge == -QB_EINVAL && tvm == -QB_EINVAL && hw_lr == -QB_EINVAL,
          "TGE clear %d, TVM %d, hardware list register %d", no_tge, tvm, hw_lr);
}

[[noreturn]] void case_guest()
{
  unsigned size = unsigned(guest_image_end - guest_image_start);
  for (unsigned i = 0; i < size; ++i)
    guest_memory.bytes[i] = guest_image_start[i];
  Mword st = Monitor_state_page;
  int ku = task_add_ku_mem(Own_task, qb_fpage_mem(Monitor_state_page, 12, QB_FPAGE_RW));
  int task = create_task(Root_factory, sel(Slot_guest_task), qb_fpage_t{ 0 });
  int gicv = task_vgicc_map(sel(Slot_guest_task), qb_fpage_mem(Guest_gicv, 12, QB_FPAGE_RW));
  int ctl = thread_vcpu_control(Own_thread, Vcpu_ext, st);
  bool ok = ku == 0 && task == 0 && gicv == 0 && ctl == 0;
  verdict("monitor set-up", ok, "ku mem %d, task %d, gicv %d, vcpu control %d", ku, task, gicv, ctl);
  if (!ok)
    finish();
  prepare_guest_state(st);
  case_hostile_resume(st);
  // A pending flag with nobody waiting: the resume goes on (and the kernel
  // clears the flag, which the first message's upcall sees).
  *reinterpret_cast<volatile uint16_t *>(st + Sticky) = Sticky_ipc_pending;
  // The guest's memory comes with the first resume.
  int r = thread_vcpu_resume_mapping(Own_thread, qb_fpage_mem(reinterpret_cast<Mword>(&guest_memory), 12,
                                                              QB_FPAGE_RWX),
                                     Guest_base);
  print("vcpu-test: resume: FAIL answered %d\n", r);
  finish();
}

} // namespace

// Every exit of the guest arrives here, on the monitor's stack (monitor_entry).
extern "C" [[noreturn]] void monitor_upcall(Mword st)
{
  ++upcalls;
  Mword err = word(st + Saved_err), pfa = word(st + Saved_pfa), pc = word(st + Saved_pc);
  bool abort = (err >> 26) == Ec_dabt_lower;
  if (abort && (pfa & ~Mword(0xff)) == Guest_mailbox)
    {
      Mword ticks = word(st + Saved_r0 + 6 * 4);
      switch ((pfa & 0xff) / 4)
        {
        case 0: print("vcpu-test: guest started\n"); break;
        case 1: print("vcpu-test: guest tick %lu\n", ticks); break;
        case 2: print("vcpu-test: guest ticks done\n"); break;
        case 5: raise_devices(); break;
        case 6: check_device_order(word(st + Saved_r0 + 7 * 4)); break;
        case 7: start_sender(); break;
        case 8: ask_for_pending_message(st); break;
        case 4:
          print("vcpu-test: guest went on after the fault\n");
          verdict("sender answered",
                  sender_replies[0] == Reply_proto && sender_replies[1] == Reply_proto && sender_trigger == 0,
                  "replies %d %d, trigger %d", sender_replies[0], sender_replies[1], sender_trigger);
          finish();
        default:
          print("vcpu-test: guest: FAIL mailbox %lx\n", pfa);
          finish();
        }
    }
  else if ((err & Err_reason) == Err_ipc)
    ipc_upcall(st, err);
  else if ((err & Err_reason) == Err_irq)
    {
      // The guest's timer, the monitor's business first: it presents the
      // interrupt itself and lets the kernel deliver the next ones.
      bool vtimer = (err & 0xfc00ffff) == 0xf4000001;
      print("vcpu-test: vtimer upcall err=%lx\n", err);
      verdict("vtimer upcall", vtimer && upcalls == 2, "err %lx after %u upcalls", err, upcalls);
      set_word(st + Vgic_lr3, 27 | Lr_pending);
      set_word(st + Vtimer_word, Vtimer_via_vgic);
      *reinterpret_cast<volatile uint16_t *>(st + Saved_state) = Resume_flags;
      int r = resume_vcpu();
      print("vcpu-test: resume: FAIL answered %d\n", r);
      finish();
    }
  else if (abort && pfa == Guest_outside)
    print("vcpu-test: guest fault pfa=%lx pc=%lx r0=%lx\n", pfa, pc, word(st + Saved_r0));
  else
    {
      print("vcpu-test: guest: FAIL upcall err=%lx pfa=%lx pc=%lx\n", err, pfa, pc);
      finish();
    }
  // On past the faulting instruction, in the guest again.
  resume_pc = pc + 4;
  set_word(st + Saved_pc, resume_pc);
  *reinterpret_cast<volatile uint16_t *>(st + Saved_state) = Resume_flags;
  resume_or_finish();
}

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
  case_guest();
}
