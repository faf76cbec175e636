// Traps from user code: system calls go through the system-call table, page faults
// to the kernel's identity mapping (the root pager's task) or as page-fault IPC to
// the thread's pager, everything else becomes an exception IPC to the thread's
// exception handler.
#include "core/entry/nested_trap.h"
#include "core/entry/syscall.h"
#include "core/entry/user_trap.h"
#include "core/ipi/tb_entry_thread.h"
#include "core/sched/cpu_lock.h"
#include "core/thread.h"
#include "core/thread_fpu.h"
#include "core/vcpu/vcpu_upcall.h"
#include "debugger/log_event.h"
#include "debugger/string_buffer.h"
#include "debugger/trace_formatter.h"
#include "debugger/tb_entry.h"
#include "platform/cpu/cpu_regs.h"
#include "platform/console/kout.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/proc.h"
#include "platform/trap_state.h"
#include "qb/ipc_error.h"
#include "qb/types.h"

namespace Syscall {
Entry volatile table[Num_calls];
}
Syscall::Fast_entry volatile syscall_fast_entry = Syscall::no_fast_entry;

bool (*Thread::invoke_cap)(Thread *self, Mword index, Syscall_frame *f) = nullptr;
int (*Thread::identity_fault)(Thread *self, Mword pfa) = nullptr;
void (*Thread::log_page_fault)(Thread *self, Mword pfa, Mword err, Mword pc) = nullptr;

// The trace sites of the trap paths; off until the debugger switches them on.
namespace {
// "#%02x: err=%08x @ %08lx": the trap number (0 on this kernel), the error word, the pc.
void print_exception(String_buffer &buf, Tb_entry const &e)
{
  buf.printf("#%02x: err=%08x @ %08lx", 0u, unsigned(e.payload[0]), static_cast<unsigned long>(e.ip));
}
Trace_print_formatter const exception_formatter(print_exception);
}

Telv_log_event exception_log_event = { "Exceptions\0exc", nullptr, &exception_formatter };
// The invalid-pager and invalid-handler sites log the thread module's records.

namespace {

enum : Mword
{
  Ec_unknown = 0x00,
  Ec_fpu = 0x07,
  Ec_svc_a32 = 0x11,
  Ec_hvc_a32 = 0x12,
  Ec_svc_a64 = 0x15,
  Ec_hvc_a64 = 0x16,
  Ec_iabt_lower = 0x20,
  Ec_dabt_lower = 0x24,
  Hsr_il = 1u << 25,
  Fsr_mask = 0x3f,
  Fsr_alignment = 0x21,
  Fsr_debug = 0x22,
  Fsr_translation = 0x04,
  Hsr_wnr = 1u << 6,
  Kernel_pages = 0xffffe000,
  Err_alien_after = 0x40,
  Pager_label = Mword(-2) & 0xffff,
  Exc_tag = 0xfffb1016,
  Exc_label_dealien = 1,
  Cache_emul_r7 = 0xf0002,
  Thread_alien_or_vcpu_user = Thread_alien | Thread_vcpu_user,
};

// The registers of an IPC the kernel sends for a thread: one receive window that
// covers the whole space, an FPU transfer accepted.
struct Saved_rcv_window
{
  Mword bdr, br0, br1;

  explicit Saved_rcv_window(qb_utcb_t *u) : bdr(u->buf_desc), br0(u->br[0]), br1(u->br[1])
  {
    u->buf_desc = QB_BDR_ACCEPT_FPU;
    u->br[0] = 8;
    u->br[1] = 0xfc0;
  }
  void restore(qb_utcb_t *u) const
  {
    u->buf_desc = bdr;
    u->br[0] = br0;
    u->br[1] = br1;
  }
};


void back_onto_svc(Trap_state *ts) { ts->pc -= (ts->error & Hsr_il) ? 4 : 2; }

} // namespace

qb_msg_tag_t Thread::kernel_ipc(Mword handler_cap, qb_msg_tag_t tag, bool *found)
{
  Syscall_frame f{ tag.raw, 0, (handler_cap << 12) | QB_OP_SEND | QB_OP_RECEIVE, 0, 0, 0 };
  qb_utcb_t *u = utcb();
  Saved_rcv_window saved(u);
  *found = invoke_cap && invoke_cap(this, handler_cap, &f);
  saved.restore(u);
  return qb_msg_tag_from_raw(f.tag);
}

bool Thread::handle_page_fault_pager(Mword pfa, Mword err, Mword pc)
{
  if (state() & Thread_alien)
    return false;
  Proc::Status s = Proc::cli_save();
  qb_utcb_t *u = utcb();
  Mword w0 = u->mr[0], w1 = u->mr[1];

  Mword access = (pfa & ~Mword(7));
  if ((err & 0x3c) == Fsr_translation)
    access |= 0x1;
  if (err & Hsr_wnr)
    access |= 0x2;
  if ((err >> 26) == Ec_iabt_lower)
    access = (access & ~Mword(2)) | 0x4;
  u->mr[0] = access;
  u->mr[1] = pc;

  // No pager at all (~0): the "own thread" meaning of ~0 is for exception handlers
  // only; a thread that took its own page fault would wait for itself for ever.
  bool found = false;
  qb_msg_tag_t r = qb_msg_tag_from_raw(QB_MSG_TAG_ERROR);
  if (_pager != Invalid_cap)
    r = kernel_ipc(_pager, qb_msg_tag(-2, 2, 0, 0), &found);
  bool handled;
  if (!found)
    {
      if (Mword type = TELV_LOG_SITE_TYPE(pf_invalid_log_event))
        {
          Tb_entry *e = Telv_tbuf::new_entry(type, pc);
          e->payload[0] = pfa;
          e->payload[1] = _pager;
          e->payload[2] = err;
          e->commit();
        }
      // A thread of a task being deleted finds its pager gone with the rest of the
      // task's capabilities: it ends as well, and no one needs to be told.
      if (!task_dying || !task_dying(this))
        kprintf("\n\033[31mKERNEL\033[m: Warning: CPU%u: Pager of %lx is invalid (pfa=%08lx, "
                "errorcode=%08lx) to %lx (pc=%lx)\n",
                current_cpu().value(), debug_id ? debug_id(this) : ~Mword(0), pfa, err, _pager, pc);
      u->mr[0] = w0;
      u->mr[1] = w1;
      kill();
      Proc::sti_restore(s);
      return true;
    }
  if (!(r.raw & QB_MSG_TAG_ERROR))
    handled = !(r.raw & 0x80000000);
  else
    {
      Mword code = u->error & QB_IPC_ERROR_MASK;
      if (code & QB_IPC_RECEIVE_PHASE)
        handled = true;
      else if (code != QB_IPC_ENOT_EXISTENT)
        handled = true;
      else
        handled = state() & Thread_cancel;
    }
  u->mr[0] = w0;
  u->mr[1] = w1;
  Proc::sti_restore(s);
  return handled;
}

bool Thread::handle_page_fault(Mword pfa, Mword err, Mword pc, Trap_state *ts)
{
  Mword fsr = err & Fsr_mask;
  if ((err >> 26) == Ec_dabt_lower && fsr == Fsr_alignment)
    {
      kprintf("\n\033[31mKERNEL\033[m: Warning: KERNEL%d: alignment error at %08lx (PC: %08lx, SP: "
              "%08lx, FSR: %lx, PSR: %lx)\n",
              int(current_cpu().value()), pfa, pc, ts->usp, err, ts->psr);
      return false;
    }
  if (fsr == Fsr_debug)
    return false;
  if ((pc & ~Mword(0x1fff)) == Kernel_pages)
    err |= Err_alien_after;

  state_del_atomic(Thread_cancel);
  Proc::sti();
  if (log_page_fault)
    log_page_fault(this, pfa, err, pc);

  int id = identity_fault ? identity_fault(this, pfa) : -1;
  if (id >= 0)
    return id > 0;
  return handle_page_fault_pager(pfa, err, pc);
}

bool Thread::exception_ipc(Mword handler, Trap_state *ts)
{
  Trap_state *old = utcb_handler();
  set_utcb_handler(ts);
  bool found;
  qb_msg_tag_t r = kernel_ipc(handler, qb_msg_tag_from_raw(Exc_tag), &found);
  state_del_atomic(Thread_in_exception);
  if (found && !(r.raw & QB_MSG_TAG_ERROR) && qb_msg_tag_label(r) == Exc_label_dealien)
    state_add_atomic(Thread_dealien);
  set_utcb_handler(old);
  return found;
}

bool Thread::deliver_exception(Trap_state *ts)
{
  assert_cpu_locked();
  if (__builtin_expect(state() & Thread_vcpu_enabled, 0) && Vcpu_upcall::from_trap(this, ts, false, 0))
    return true;
  state_del_atomic(Thread_cancel);
  state_add_atomic(Thread_in_exception);
  if (exception_ipc(_exc_handler, ts))
    return true;
  if (Mword type = TELV_LOG_SITE_TYPE(exc_invalid_log_event))
    {
      Tb_entry *e = Telv_tbuf::new_entry(type, ts->pc);
      e->payload[0] = _exc_handler;
      e->commit();
    }
  if (identity_fault && identity_fault(this, Identity_probe) >= 0)
    {
      ts->dump();
      panic("Kalvo raised an exception");
    }
  // Without a handler the thread's own object takes the exception IPC.
  state_add_atomic(Thread_in_exception);
  return exception_ipc(Invalid_cap, ts);
}

void Thread::handle_other_trap(Trap_state *ts)
{
  if (Mword type = TELV_LOG_SITE_TYPE(exception_log_event))
    {
      Tb_entry *e = Telv_tbuf::new_entry(type, ts->pc);
      e->payload[0] = ts->error;
      e->payload[1] = ts->psr;
      e->payload[2] = ts->usp;
      e->commit();
    }
  Mword ec = ts->exception_class();
  if (ec == Ec_svc_a32 && ts->r[7] == Cache_emul_r7)
    {
      // The emulated cache flush answers and goes on after the svc; the pc was
      // moved back onto it, and leaving it there would repeat the call forever.
      if (ts->r[2] == 0 && cache_emulation)
        cache_emulation(ts->r[0], ts->r[1]);
      ts->r[0] = 0;
      ts->pc += (ts->error & Hsr_il) ? 4 : 2;
      return;
    }
  if (ec == Ec_unknown && undef_fpu_instruction(ts))
    return;
  if ((ec == Ec_iabt_lower || ec == Ec_dabt_lower) && (ts->error & Fsr_mask) == Fsr_debug)
    {
      debug_event(ts);
      return;
    }
  Proc::cli();
  if (!deliver_exception(ts))
    kill();
}

// A debug event from user mode: the debug unit's method of entry says which, and
// the exception handler sees it by its own error word. Events the handler cannot
// be told about go to the kernel debugger.
void Thread::debug_event(Trap_state *ts)
{
  Mword err = ts->error;
  Mword moe = (Cpu_regs::dbgdscr() >> 2) & 0xf;
  Mword e;
  switch (moe)
    {
    case 1: e = 0xc2000022; break;                                  // breakpoint
    case 2: case 10: e = 0xd2000022 | (err & 0x140); break;         // watchpoint
    case 3: e = 0xe0000000 | (err & 0x2000000); break;              // BKPT instruction
    case 5: e = 0xea000022; break;                                  // vector catch
    default:
      Nested_trap::enter(ts);
      return;
    }
  ts->error = e;
  Proc::cli();
  if (!deliver_exception(ts))
    {
      ts->error = err;
      Nested_trap::enter(ts);
    }
}

// An undefined instruction that is an FPU or Advanced SIMD access: the thread may
// take the unit (or the instruction is emulated or skipped). An instruction that
// cannot be read is left to fault again when it is retried.
bool Thread::undef_fpu_instruction(Trap_state *ts)
{
  if (!fetch_user_word)
    return false;
  Mword w;
  bool thumb = ts->psr & 0x20;
  Mword insn;
  if (!thumb)
    {
      if (!fetch_user_word(this, ts->pc, &w))
        return true;
      insn = w;
      bool fpu = (insn & 0xfe000000) == 0xf2000000 || (insn & 0xff100000) == 0xf4000000
                 || (insn & 0x0c000e00) == 0x0c000a00;
      return fpu && Thread_fpu::handle_undef(this, insn, false, ts);
    }
  if (!fetch_user_word(this, ts->pc & ~Mword(3), &w))
    return true;
  Mword first = (ts->pc & 2) ? w >> 16 : w & 0xffff;
  if (first < 0xe800)
    return false;
  Mword second;
  if (ts->pc & 2)
    {
      if (!fetch_user_word(this, ts->pc + 2, &w))
        return true;
      second = w & 0xffff;
    }
  else
    second = w >> 16;
  insn = (first << 16) | second;
  bool fpu = (insn & 0xef000000) == 0xef000000 || (insn & 0xff100000) == 0xf9000000
             || (insn & 0x0c000e00) == 0x0c000a00;
  return fpu && Thread_fpu::handle_undef(this, insn, true, ts);
}

bool (*Thread::fetch_user_word)(Thread *t, Address va, Mword *word) = nullptr;
Mword (*Thread::debug_id)(Context const *t) = nullptr;
bool (*Thread::task_dying)(Context const *t) = nullptr;

bool (*Thread::cache_emulation)(Mword start, Mword end) = nullptr;

void Thread::handle_user_trap(Trap_state *ts)
{
  Mword ec = ts->exception_class();
  switch (ec)
    {
    case Ec_svc_a32:
    case Ec_hvc_a32:
    case Ec_svc_a64:
    case Ec_hvc_a64:
      {
        auto *frame = reinterpret_cast<Syscall_frame *>(&ts->r[0]);
        Mword n = frame->number;
        if (n >= Syscall::Num_calls || !Syscall::table[n])
          {
            back_onto_svc(ts);
            handle_other_trap(ts);
            return;
          }
        // A cancel ends only the IPC running when it arrives.
        if (state() & Thread_cancel)
          state_del_atomic(Thread_cancel);
        if (__builtin_expect(!(state() & Thread_alien_or_vcpu_user), 1))
          {
            Syscall::table[n](frame);
            return;
          }
        if (state() & Thread_dealien)
          {
            state_del_atomic(Thread_dealien);
            Syscall::table[n](frame);
            ts->error |= Err_alien_after;
          }
        else
          back_onto_svc(ts);
        handle_other_trap(ts);
        return;
      }
    case Ec_fpu:
      if (((ts->error & 0x20) || (ts->error & 0xf) == 10 || (ts->error & 0xf) == 11)
          && Thread_fpu::switch_on_trap(this, ts))
        return;
      Proc::cli();
      if (!deliver_exception(ts))
        kill();
      return;
    case Ec_iabt_lower:
    case Ec_dabt_lower:
      {
        Mword pfa = ec == Ec_iabt_lower ? Cpu_regs::hifar() : Cpu_regs::hdfar();
        if (__builtin_expect(state() & Thread_vcpu_enabled, 0) && Vcpu_upcall::from_trap(this, ts, true, pfa))
          return;
        bool ok = handle_page_fault(pfa, ts->error, ts->pc, ts);
        Proc::cli();
        if (ok)
          return;
        ts->pfa = pfa;
        handle_other_trap(ts);
        return;
      }
    case Ec_unknown:
      state_del_atomic(Thread_cancel);
      if (state() & Thread_alien_or_vcpu_user)
        {
          Proc::cli();
          if (!deliver_exception(ts))
            kill();
          return;
        }
      handle_other_trap(ts);
      return;
    default:
      Proc::cli();
      if (!deliver_exception(ts))
        kill();
      return;
    }
}

extern "C" void hyp_user_trap(Trap_state *ts) { Thread::current_thread()->handle_user_trap(ts); }

// A thread redirected by ex_regs' trigger flag (the stub thread_trigger_exception
// rebuilt its entry frame): the parked pc becomes an exception of class 0x3e with
// the fault address all ones.
extern "C" void thread_trigger_exception_c(Trap_state *ts)
{
  Thread *t = Thread::current_thread();
  Proc::cli();
  ts->pc = t->exc_ip();
  ts->psr = t->exc_psr();
  t->set_exc_cont(~Mword(0), 0);
  ts->error = 0xf8000000;
  ts->pfa = ~Mword(0);
  t->handle_other_trap(ts);
}
