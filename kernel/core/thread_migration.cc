// Thread migration bound to the kernel's threads, CPUs, ready queues, timeout
// wheels and FPU (the logic is in migration.h).
#include "core/migration.h"
#include "core/drq/drq_env.h"
#include "core/drq/drq_ops.h"
#include "core/ipi/ipi_binding.h"
#include "core/thread.h"
#include "debugger/string_buffer.h"
#include "debugger/trace_formatter.h"
#include "platform/fpu/fpu.h"
#include "platform/init_calls.h"
#include "platform/init_order.h"
#include "platform/libc/kformat.h"
#include "platform/per_cpu/current_cpu.h"

namespace {
void print_migration(String_buffer &buf, Tb_entry const &e)
{
  char text[96];
  Tb_entry_migration::print(&e, text, sizeof(text));
  buf.printf("%s", text);
}
Trace_print_formatter const migration_formatter(print_migration);
}

Telv_log_event migration_log_event = { "Thread migration\0mig", nullptr, &migration_formatter };

namespace {

using Drq_ops_k = Drq_ops<Context, Drq_env>;

struct Kernel_migration_env
{
  static Cpu_number cpu() { return current_cpu(); }
  static Thread *current() { return Thread::current_thread(); }
  static Context *context_of(Thread *t) { return t; }
  static bool online(Cpu_number c) { return Drq_env::online(c); }
  static Queue &pending_rq_q(Cpu_number c) { return Drq_env::pending_rq_q(c); }
  static void send_request_ipi(Cpu_number c) { Drq_env::send_request_ipi(c); }
  static Mword &ipi_sent(Cpu_number c) { return Drq_env::ipi_sent(c); }

  static Ready_queue &rq(Cpu_number c) { return Sched_context::rq.cpu(c); }
  static Sched_context *charged(Cpu_number c) { return rq(c).current(); }
  static void charge(Sched_context *sc) { Sched_context::rq.current().switch_sched(sc); }
  static void restart_slice(Sched_context *sc)
  {
    // switch_sched would first store what is left of sc's running slice into sc.
    Ready_queue &q = Sched_context::rq.current();
    q.clear_current();
    q.switch_sched(sc);
  }
  static Sched_context *kernel_sched(Cpu_number c) { return Context::kernel_context(c)->sched(); }
  static bool kernel_context_drq(Drq::Func f, void *arg) { return Drq_ops_k::kernel_context_drq(f, arg); }

  static void arm_timeout(Timeout *t, Cpu_number c) { t->set(t->wakeup(), c); }

  static void save_fpu(Thread *t)
  {
    Fpu &f = Fpu::of(current_cpu().value());
    if (f.owner() != t)
      return;
    kassert(t->state() & Thread_fpu_owner);
    kassert(t->fpu_state());
    // The registers must not stay live on a CPU the thread no longer runs on: they
    // go into its state record, and the next access there traps and loads them.
    f.enable();
    Fpu::save_state(t->fpu_state());
    f.disable();
    f.set_owner(nullptr);
    t->state_del(Thread_fpu_owner);
  }

  // Its home CPU is offline: nobody else will run what is queued for it. The
  // answers go back to their senders as from a home CPU.
  static bool run_drqs_here(Thread *t)
  {
    t->state_del(Thread_migrate);
    bool resched = false;
    Queue &q = t->drq_q();
    for (;;)
      {
        Queue_item *qi;
        {
          Queue_guard g(q);
          qi = q.first();
          if (!qi)
            break;
          q.dequeue(qi);
        }
        resched |= Drq_ops_k::execute_drq(t, static_cast<Drq *>(qi), false);
      }
    return resched;
  }

  static void trace(Thread const *t, Migration_request const *r)
  {
    if (Mword type = TELV_LOG_SITE_TYPE(migration_log_event))
      {
        Thread *th = const_cast<Thread *>(t);
        Mword ip = th->exc_cont_parked() ? th->exc_ip() : th->regs()->pc;
        Tb_entry_migration::log(type, t->state(), ip, t->home_cpu().value(), r->cpu.value());
      }
  }

  static void relax() { Proc::yield(); }
};

using Ops = Migration_ops<Thread, Kernel_migration_env>;

bool take_current_migration(Context *c) { return static_cast<Thread *>(c)->take_migration_request(); }

} // namespace

void Thread::request_migration(Migration_request *r) { Ops::request_migration(this, r); }
bool Thread::take_migration_request() { return Ops::take_migration_request(this); }
bool Thread::leave_home_cpu(Migration_request *r, bool remote) { return Ops::leave_home_cpu(this, r, remote); }
bool Thread::join_new_cpu(Cpu_number target) { return Ops::join_new_cpu(this, target); }
void Thread::set_sched_params(Sched_param const &p) { Ops::set_sched_params(this, p); }
Mword Thread::migration_drq(Drq *drq, Context *target, void *arg) { return Ops::migration_drq(drq, target, arg); }

// Only threads are ever asked to migrate, so the contexts here are threads.
void Context::arrive_on_cpu() { Ops::arrive_on_cpu(static_cast<Thread *>(this)); }
bool Context::serve_migration_request() { return Ops::serve_migration_request(static_cast<Thread *>(this)); }

void Tb_entry_migration::log(Mword type, Mword state, Mword user_ip, unsigned from, unsigned to)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, reinterpret_cast<Mword>(__builtin_return_address(0)));
  e->payload[0] = state;
  e->payload[1] = user_ip;
  e->payload[2] = from;
  e->payload[3] = to;
  e->commit();
}

int Tb_entry_migration::print(Tb_entry const *e, char *buf, size_t size)
{
  return ksnprintf(buf, size, "migrate from %u to %u (state=%lx user ip=%lx)", unsigned(e->payload[2]),
                   unsigned(e->payload[3]), e->payload[0], e->payload[1]);
}

// The Request IPI hands over a current thread whose request it found.
KERNEL_INIT(INIT_PRIO_EARLY_IPI) { Ipi_binding::take_migration_request = take_current_migration; }
