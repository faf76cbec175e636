// Entering and leaving the debugger on the board: the trap handler the kernel
// calls, the switch to the debugger's own stack, the recovery point for faults
// inside the debugger, and the consoles the debugger adds.
#include "debugger/log_event.h"
#include "debugger/push_console.h"
#include "debugger/string_buffer.h"
#include "debugger/tbuf_output.h"
#include "debugger/telv.h"
#include "debugger/telv_core.h"
#include "debugger/telv_entry_frame.h"
#include "debugger/telv_hooks.h"
#include "debugger/telv_idle.h"
#include "debugger/telv_io.h"
#include "debugger/telv_options.h"
#include "platform/console/kernel_console.h"
#include "platform/console/kout.h"
#include "platform/debugger_entry.h"
#include "platform/delay.h"
#include "platform/gic/gic.h"
#include "platform/init_calls.h"
#include "platform/kernel_options.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/output_lock.h"
#include "platform/panic.h"
#include "platform/platform_control.h"
#include "platform/proc.h"
#include "platform/static_object.h"
#include "platform/timer/timer.h"
#include "platform/timer/timer_regs.h"
#include "platform/trap_state.h"

struct Telv_jmp_buf { Mword regs[10]; };

extern "C" {
int telv_call_on_stack(Trap_state *ts, unsigned cpu, int (*fn)(Trap_state *, unsigned), void *top);
int telv_setjmp(Telv_jmp_buf *b) __attribute__((returns_twice));
[[noreturn]] void telv_longjmp(Telv_jmp_buf *b, int v);
}

namespace {

enum : Mword { Stack_size = 16384, Canary = 0x7e1f5a5a, Canary_words = 4 };

alignas(16) Mword debug_stack[Stack_size / sizeof(Mword)];

struct Gic_idle_hw : Telv_idle_hw
{
  Mword acknowledge() override { return Gic::gic_chip->acknowledge(); }
  void end(Mword id) override { Gic::gic_chip->ack(id); }
  void set_pending(Mword id) override { Gic::gic_chip->set_pending(id); }
  void next_tick() override { Timer_regs::set_cnthp_cval(Timer_regs::cntpct() + Timer::interval()); }
};

Gic_idle_hw idle_hw;
Telv_idle idle_state(Timer::irq());

void report_interrupt(Mword id) { kprintf("TELV: Unexpected interrupt %u\n", unsigned(id)); }

struct Kernel_io : Telv::Io
{
  int poll_key() override
  {
    return Kernel_console::exists() ? Kernel_console::instance()->getchar(false) : -1;
  }
  void write(char const *text, size_t len) override { kwrite(text, len); }
  void idle() override
  {
    if (Gic::gic_chip)
      idle_state.poll(idle_hw, report_interrupt);
    Proc::yield();
  }
  void delay_us(unsigned us) override { Delay::delay_us(us); }
};

Kernel_io kernel_io;
Static_object<Push_console> push_console;
Static_object<Buffer_console> buffer_console;

bool in_debugger;
Trap_state fault_frame;
Telv_jmp_buf recovery;
char reason_buf[81];

bool on_debug_stack()
{
  Address sp;
  asm volatile("mov %0, sp" : "=r"(sp));
  Address lo = reinterpret_cast<Address>(debug_stack);
  return sp > lo && sp <= lo + Stack_size;
}

void set_canary()
{
  for (unsigned i = 0; i < Canary_words; ++i)
    debug_stack[i] = Canary;
}

bool canary_intact()
{
  for (unsigned i = 0; i < Canary_words; ++i)
    if (debug_stack[i] != Canary)
      return false;
  return true;
}

// Where a fault inside the debugger resumes: the kernel returns from the fault to
// here, on the debugger's stack below the frames of the command that faulted.
extern "C" [[noreturn]] void telv_recover_from_fault() { telv_longjmp(&recovery, 1); }

void gzip_consoles(bool on)
{
  if (Mux_console *m = Telv::consoles())
    m->change_state(Console::Gzip, 0, ~Mword(Console::Outenabled), on ? Mword(Console::Outenabled) : 0);
}

char const *entry_reason(Trap_state const *ts)
{
  String_buffer b(reason_buf, sizeof(reason_buf));
  switch (ts->error)
    {
    case Entry::Dbg_reason:
      b.printf("%s", reinterpret_cast<char const *>(ts->r[0]));
      break;
    case Entry::Dbg_text:
      b.printf("user \"%.*s\"", int(ts->r[1]), reinterpret_cast<char const *>(ts->r[0]));
      break;
    case Entry::Dbg_command:
      // A command string that did not run through: the prompt shows it.
      b.printf("%.*s", int(ts->r[1]), reinterpret_cast<char const *>(ts->r[0]));
      break;
    default:
      b.printf("ENTRY");
      break;
    }
  return reason_buf;
}

Mword saved_pmr, saved_tick_priority;

// Only the tick gets through the interrupt controller while the debugger waits.
void let_only_the_tick_through()
{
  if (Gic *g = Gic::gic_chip)
    {
      saved_pmr = g->get_pmr();
      saved_tick_priority = g->get_priority(Timer::irq());
      g->set_priority(Timer::irq(), 0);
      g->set_pmr(0x90);
    }
}

void restore_priorities()
{
  if (Gic *g = Gic::gic_chip)
    {
      g->set_priority(Timer::irq(), unsigned(saved_tick_priority));
      g->set_pmr(saved_pmr);
    }
}

void enter_session()
{
  idle_state.new_activation();
  let_only_the_tick_through();
  Output_lock::release_if_owner();
  Timer::slow_down();
  Telv::state().active = true;
  Telv::run_enter_hooks();
  if (Buffer_console *b = Telv::buffer_console())
    b->record(false);
  if (!Telv::state().direct_console)
    if (Mux_console *m = Telv::consoles())
      m->change_state(Console::Direct, 0, ~Mword(Console::Outenabled), 0);
}

void leave_session()
{
  while (kernel_io.poll_key() != -1)
    ;
  if (Mux_console *m = Telv::consoles())
    m->change_state(Console::Direct, 0, ~Mword(0), Console::Outenabled);
  if (Buffer_console *b = Telv::buffer_console())
    b->record(true);
  Telv::state().active = false;
  Telv::run_leave_hooks();
  restore_priorities();
  Timer::speed_up();
}

// A command string runs silently: every console loses its output meanwhile and gets
// its state back afterwards.
bool run_command_string(Trap_state const *ts)
{
  Mux_console *m = Telv::consoles();
  Mword states[Mux_console::Max_consoles];
  if (m)
    {
      m->save_states(states);
      m->change_state(0, 0, ~Mword(Console::Outenabled), 0);
    }
  bool ok = Telv::execute_pushed_commands(reinterpret_cast<char const *>(ts->r[0]), ts->r[1]);
  if (m)
    m->restore_states(states);
  return ok;
}

// The frame of the activation in progress (one CPU on this board).
Trap_state const *active_frame;

int enter(Trap_state *ts, unsigned cpu)
{
  if (ts->error == Entry::Dbg_ipi)
    return 0;
  if (Telv::take_probe(&ts->pc))
    return 0;
  if (in_debugger)
    {
      // A fault inside the debugger: back to the command loop.
      fault_frame = *ts;
      ts->pc = reinterpret_cast<Mword>(telv_recover_from_fault);
      return 0;
    }
  in_debugger = true;
  active_frame = ts;
  enter_session();

  bool trap = ts->error < Entry::Dbg_reason || ts->error > Entry::Dbg_ipi;
  bool done = ts->error == Entry::Dbg_command && run_command_string(ts);
  if (!done)
    {
      char const *reasons[1] = { entry_reason(ts) };
      Mword pcs[1] = { ts->pc };
      Telv::state().header_shown = false;
      if (telv_setjmp(&recovery))
        {
          Telv::reset_input();
          gzip_consoles(false);
          Telv::printf("Trap in TELV: IP:%08lx PSR=%08lx ERR=%08lx\n",
                       static_cast<unsigned long>(fault_frame.pc),
                       static_cast<unsigned long>(fault_frame.psr),
                       static_cast<unsigned long>(fault_frame.error));
        }
      Telv::command_loop(reasons, pcs, 1);
    }
  (void)cpu;
  leave_session();
  active_frame = nullptr;
  in_debugger = false;
  if (!canary_intact())
    panic("TELV: debug stack overflow");
  // A kernel fault is never retried: the kernel goes on to its fault report.
  return trap ? 1 : 0;
}

int entry_handler(Trap_state *ts, unsigned cpu)
{
  // Interrupts stay masked while the debugger runs: nothing else may run on its
  // stack, whose blocks hold no context that the interrupt path could find.
  Proc::Status irq = Proc::cli_save();
  int r = on_debug_stack()
          ? enter(ts, cpu)
          : telv_call_on_stack(ts, cpu, enter, reinterpret_cast<char *>(debug_stack) + Stack_size);
  Proc::sti_restore(irq);
  return r;
}

void setup_consoles()
{
  Kernel_console *k = Kernel_console::instance();
  Push_console *p = push_console.construct();
  k->register_console(p, 0);
  Telv::set_push_console(p);

  Buffer_console *b = buffer_console.construct();
  Kernel_options const &o = Kernel_options::get();
  Mword size = o.has(Kernel_options::F_out_buf) ? o.out_buf : 0x2000;
  size = (size + 0xfff) & ~Mword(0xfff);
  if (size)
    {
      void *ring = Kmem_alloc::allocator()->alloc(size);
      if (ring)
        b->set_ring(static_cast<char *>(ring), size);
    }
  k->register_console(b, k->count());
  Telv::set_consoles(k, b);
}

} // namespace

Trap_state const *Telv::entry_frame(unsigned cpu)
{
  return cpu == 0 ? active_frame : nullptr;
}

// Unbuffered logging: the record at once on the console, then a key decides.
void Telv_tbuf_output::print_direct(Tb_entry *e, char const *)
{
  Proc::Status irq = Proc::cli_save();
  char line[81];
  String_buffer b(line, sizeof(line));
  print_entry(b, *e);
  kprintf("%s\n", line);
  int key;
  while ((key = kernel_io.poll_key()) == -1)
    Proc::yield();
  if (key == 'i')
    Entry::enter_debugger("LOG");
  else if (key == '^')
    Platform::shutdown(1);
  Proc::sti_restore(irq);
}

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES + 1)
{
  // A test kernel may have put its own stand-in in place.
  if (Telv::nested_trap_handler)
    return;
  set_canary();
  Telv::set_io(&kernel_io);
  Telv::init_option_modules();
  Telv::init_core_modules();
  if (Kernel_console::exists())
    setup_consoles();
  Telv_tbuf_output::register_static_formatters();
  Telv::direct_log = Telv_tbuf_output::print_direct;
  Telv::nested_trap_handler = entry_handler;
}
