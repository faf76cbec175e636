#include "signal_manager.h"

#include <string.h>
#include "app_start.h"
#include "fault_report.h"
#include "fault_step.h"
#include "itas_server.h"
#include "posix/signal_numbers.h"
#include "protocol_table.h"
#include "qb/err.h"
#include "qb/exc_regs.h"
#include "qb/ops.h"
#include "region_map.h"
#include "signal_delivery.h"
#include "runtime.h"
#include "sys/dbg.h"
#include "sys/env.h"
#include "sys/exceptions.h"
#include "sys/invoke.h"

// The trampoline a handler runs through: it calls the handler (r12) and then traps on
// the instruction whose address marks a signal return.
asm(R"(
  .text
  .arm
  .arch_extension sec
  .global tavo_signal_trampoline
  .global tavo_signal_trampoline_trap
  .type tavo_signal_trampoline, %function
tavo_signal_trampoline:
  blx r12
tavo_signal_trampoline_trap:
  smc #0
  .size tavo_signal_trampoline, . - tavo_signal_trampoline
)");
extern "C" char tavo_signal_trampoline[], tavo_signal_trampoline_trap[];

namespace Itas {

Signal_threads::Slot *Signal_threads::slot_of(uint32_t sel)
{
  sel &= QB_CAP_MASK;
  for (Slot &s : _slots)
    if (s.used && s.sel == sel)
      return &s;
  return nullptr;
}

int Signal_threads::index_of(Tavo::Itas_thread const &t) const
{
  for (unsigned i = 0; i < Max_threads; ++i)
    if (_slots[i].used && &_slots[i].thread == &t)
      return int(i);
  return -1;
}

Tavo::Itas_thread *Signal_threads::first_taking(unsigned sig)
{
  Slot *best = nullptr;
  for (Slot &s : _slots)
    if (s.used && !(s.thread.blocked & Tavo::sig_bit(sig)) && (!best || s.sel < best->sel))
      best = &s;
  return best ? &best->thread : nullptr;
}

void Signal_threads::kick(Tavo::Itas_thread &t)
{
  int const i = index_of(t);
  if (i < 0)
    return;
  // The thread raises an exception as it next returns to user mode: its handler then
  // delivers what is pending.
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_THREAD_OP_EX_REGS | QB_EX_REGS_TRIGGER_EXCEPTION;
  u->mr[1] = ~0u;
  u->mr[2] = ~0u;
  qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 3, 0, 0), (_slots[i].sel & QB_CAP_MASK) | QB_OP_CALL);
}

bool Signal_threads::add(uint32_t sel, uint32_t utcb)
{
  if (Slot *s = slot_of(sel))
    {
      if (utcb)
        s->utcb = utcb;
      return true;
    }
  for (Slot &s : _slots)
    if (!s.used)
      {
        s = Slot{};
        s.used = true;
        s.sel = sel & QB_CAP_MASK;
        s.utcb = utcb;
        return true;
      }
  return false;
}

Tavo::Itas_thread *Signal_threads::find_thread(uint32_t sel)
{
  Slot *s = slot_of(sel);
  return s ? &s->thread : nullptr;
}

namespace {
// The gate of the handler in slot i (registered on first use); invalid when it cannot be.
qb_cap_sel_t handler_gate(unsigned i);
}

int Signal_threads::add_thread(Tavo::Itas_thread &creator, Tavo::Thread_item const &t, uint32_t utcb)
{
  Slot *s = slot_of(t.sel);
  bool const known = s;
  if (!known)
    {
      if (!add(t.sel))
        return -QB_ENOMEM;
      s = slot_of(t.sel);
      // A new thread starts with its creator's mask.
      s->thread.blocked = creator.blocked;
    }
  qb_cap_sel_t const gate = handler_gate(unsigned(s - _slots));
  if (qb_cap_is_invalid(gate))
    {
      s->used = known;
      return -QB_ENOMEM;
    }
  // Its handler becomes its pager and exception handler.
  qb_utcb_t *u = qb_utcb();
  int const r = qb_reply_result(qb_thread_bind(t.sel, Tavo::Task_cap, gate, utcb, u), u);
  if (r < 0)
    {
      s->used = known;
      Qb::throw_error(r, "tavo_itas: Setup child thread.");
    }
  // Only the kernel's bind checked the UTCB: frames copy it, returns write it back.
  s->utcb = utcb;
  return 0;
}

int Signal_threads::remove_thread(Tavo::Itas_thread &t)
{
  for (Slot &s : _slots)
    if (s.used && &s.thread == &t)
      {
        // What is still queued for it goes with it.
        s.thread.queue.clear();
        s.used = false;
        return 0;
      }
  return -3;
}

uint64_t Signal_threads::now_us() { return Qb::kip_clock_us(); }

namespace {

Server *server = nullptr;

// The task's real-time interval timer in the loop's timeout queue.
class Interval_timer : public Qb::Ipc_svr::Timeout
{
public:
  void expired() override;
  void place(Tavo::Itimer_state const &timer)
  {
    if (!server)
      return;
    server->buffers()->remove_timeout(this);
    if (timer.armed())
      server->buffers()->add_timeout(this, timer.next());
  }
};

Interval_timer itimer;

} // namespace

void Signal_threads::timer_changed(Tavo::Itimer_state const &timer) { itimer.place(timer); }

namespace {

Qb::Type_info const signal_type{ TAVO_PROTO_ITAS, 0, nullptr, nullptr };

class Signal_manager : public Served_object<Signal_manager>
{
public:
  Signal_manager() : Served_object(&signal_type), _requests(_threads)
  {
    protocols().set(TAVO_PROTO_ITAS, &Signal_manager::op);
  }

  Signal_threads &threads() { return _threads; }
  Tavo::Signal_requests &requests() { return _requests; }

  qb_msg_tag_t op(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
  {
    unsigned const words = qb_msg_tag_words(tag);
    unsigned items = qb_msg_tag_items(tag);
    if (words + 2 * items > Tavo::Signal_requests::Max_msg_words)
      return qb_msg_tag(-QB_EMSGTOOSHORT, 0, 0, 0);
    Tavo::Thread_item thread_items[2] = {};
    for (unsigned i = 0; i < items && i < 2; ++i)
      thread_items[i] = { uint32_t(u->mr[words + 2 * i]), uint32_t(u->mr[words + 2 * i + 1]) };
    Tavo::Signal_reply const r
      = _requests.dispatch(int(qb_msg_tag_label(tag)), u->mr, words, thread_items, items < 2 ? items : 2);
    for (unsigned i = 0; i < r.words; ++i)
      u->mr[i] = r.mr[i];
    return qb_msg_tag(r.label, r.words, 0, 0);
  }

  // Queues sig for the task and kicks the first thread that takes it.
  void raise(unsigned sig)
  {
    if (!_requests.task_queue().queue(Tavo::Siginfo::make(sig, 0, 0), 0, 0))
      return;
    if (Tavo::Itas_thread *t = _threads.first_taking(sig))
      _threads.kick(*t);
  }

private:
  Signal_threads _threads;
  Tavo::Signal_requests _requests;
};

Signal_manager manager;
qb_cap_sel_t manager_gate = QB_INVALID_CAP;
void (*next_register)(Server &) = nullptr;

void Interval_timer::expired()
{
  Tavo::Itimer_state &timer = manager.requests().timer();
  uint64_t const due = timer.next();
  manager.raise(14);
  if (timer.rearm(due, Qb::kip_clock_us()))
    place(timer);
}

qb_msg_tag_t no_reply() { return qb_msg_tag(-QB_ENOREPLY, 0, 0, 0); }

// The task's memory for frames: a page is written once the task's map made it present
// and writable, so that the runtime's own access never faults.
struct Frame_memory : Tavo::Delivery_memory
{
  bool writable(uint32_t page) override { return task_region_map().resolve_page_fault(page | 2, 0) == 0; }
  unsigned char *at(uint32_t addr) override { return reinterpret_cast<unsigned char *>(uintptr_t(addr)); }
};

Frame_memory frame_memory;

Tavo::Signal_delivery delivery_logic(manager.requests().actions(), manager.requests().task_queue(), frame_memory,
                                     uint32_t(uintptr_t(tavo_signal_trampoline)), Posix::signal_from_wire);
Tavo::Signal_delivery &delivery() { return delivery_logic; }

// One application thread's pager and exception handler: page faults go to the task's
// region map; exceptions raise, deliver and return from its signals.
Qb::Type_info const handler_type{ QB_PROTO_EXCEPTION, 0, nullptr, nullptr };

class Thread_signal_handler : public Served_object<Thread_signal_handler>
{
public:
  Thread_signal_handler() : Served_object(&handler_type)
  {
    protocols().set(QB_PROTO_PAGE_FAULT, &Thread_signal_handler::op_page_fault);
    protocols().set(QB_PROTO_IO_PAGE_FAULT, &Thread_signal_handler::op_io_fault);
    protocols().set(QB_PROTO_EXCEPTION, &Thread_signal_handler::op_exception);
  }

  unsigned index = 0;
  qb_cap_sel_t gate = QB_INVALID_CAP;

  qb_msg_tag_t op_page_fault(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
  {
    return task_region_map().op_page_fault(tag, label, u);
  }
  qb_msg_tag_t op_io_fault(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
  {
    return task_region_map().op_io_fault(tag, label, u);
  }

  qb_msg_tag_t op_exception(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
  {
    if (qb_msg_tag_words(tag) < QB_EXC_REGS_WORDS)
      return qb_msg_tag(-QB_EMSGTOOSHORT, 0, 0, 0);
    Tavo::Exc_regs regs;
    memcpy(&regs, u->mr, sizeof regs);
    Tavo::Itas_thread *t = manager.threads().at(index);
    if (!t || !utcb())
      {
        // No signal state to deliver with: a fault takes its default action.
        return default_exception(regs, tag, label, u);
      }
    Tavo::Exception_signal sig{};
    auto const trap = uint32_t(uintptr_t(tavo_signal_trampoline_trap));
    switch (Tavo::fault_step(regs, trap, manager.requests().actions(), t->blocked, &sig))
      {
      case Tavo::Fault_step::Signal_return:
        if (!signal_return(*t, &regs))
          return fatal_signal(regs, { Tavo::Exception_signal::Signal, 11, 1, regs.sp });
        break;
      case Tavo::Fault_step::Deliver_pending:
        // A kick: the thread goes on where it was unless a handler runs first.
        break;
      case Tavo::Fault_step::Unhandled_report:
        return unhandled_exception(regs);
      case Tavo::Fault_step::Default_action:
        return fatal_signal(regs, sig);
      case Tavo::Fault_step::Queue_and_deliver:
        if (!t->queue.queue(Tavo::Siginfo::make(sig.signo, sig.code, sig.addr), regs.err, sig.addr))
          return fatal_signal(regs, sig);
        break;
      }
    if (!deliver(*t, &regs))
      return no_reply();
    memcpy(u->mr, &regs, sizeof regs);
    return qb_msg_tag(0, QB_EXC_REGS_WORDS, 0, 0);
  }

private:
  void *utcb() const { return reinterpret_cast<void *>(uintptr_t(manager.threads().utcb_at(index))); }

  // Runs the thread's deliverable signals; false when its run ended (no reply).
  bool deliver(Tavo::Itas_thread &t, Tavo::Exc_regs *regs)
  {
    Tavo::Signal_delivery::Ended ended;
    if (delivery().deliver(t, utcb(), regs, &ended))
      return true;
    if (ended.overflow)
      Qb::Err(Qb::Err::Normal, "tavo_itas").printf("Signal stack overflow!\n");
    fatal_signal(*regs, ended.sig);
    return false;
  }

  bool signal_return(Tavo::Itas_thread &t, Tavo::Exc_regs *regs)
  {
    return delivery().signal_return(t, utcb(), regs);
  }
};

Thread_signal_handler handlers[Signal_threads::Max_threads];
qb_cap_sel_t (*next_handler)(qb_cap_sel_t, qb_addr_t) = nullptr;

void register_objects(Server &srv)
{
  if (next_register)
    next_register(srv);
  server = &srv;
  manager_gate = srv.registry()->register_obj(&manager);
  start_services.signals = manager_gate;
}

qb_cap_sel_t handler_gate(unsigned i)
{
  if (!server || i >= Signal_threads::Max_threads)
    return QB_INVALID_CAP;
  Thread_signal_handler &h = handlers[i];
  h.index = i;
  if (qb_cap_is_invalid(h.gate))
    h.gate = server->registry()->register_obj(&h);
  return h.gate;
}

qb_cap_sel_t thread_handler(qb_cap_sel_t thread, qb_addr_t utcb)
{
  Signal_threads &threads = manager.threads();
  if (server && threads.add(thread, uint32_t(utcb)))
    {
      Tavo::Itas_thread &t = *threads.find_thread(thread);
      qb_cap_sel_t const gate = handler_gate(unsigned(threads.index_of(t)));
      if (!qb_cap_is_invalid(gate))
        return gate;
      // Without a gate the thread is not the service's: its slot goes again, or a
      // signal raised for the task would kick it and wait for a handler it never has.
      threads.remove_thread(t);
    }
  return next_handler ? next_handler(thread, utcb) : rm_gate();
}

} // namespace

void install_signal_manager()
{
  next_register = start_services.register_objects;
  next_handler = start_services.thread_handler;
  start_services.register_objects = register_objects;
  start_services.thread_handler = thread_handler;
}

} // namespace Itas
