#include "workers.h"
#include "objects.h"
#include "print.h"

namespace Fuzz {

namespace {

struct Stack
{
  alignas(8) unsigned char bytes[4096];
  Mword top() { return reinterpret_cast<Mword>(bytes + sizeof(bytes)); }
};

Stack service_stacks[3];
Stack worker_stacks[Own_workers];
Rng service_rng[3] = { Rng(1), Rng(2), Rng(3) };
Rng worker_rng[Own_workers] = { Rng(4), Rng(5), Rng(6), Rng(7) };
volatile bool sink_items;
uint64_t base_seed;

enum : unsigned { Sink = 0, Echo = 1, Watchdog = 2 };
enum : Mword { Stall_seconds = 20, Service_prio = 100, Watchdog_prio = 120 };

// Which own worker the calling thread is, from its UTCB.
unsigned self_worker()
{
  unsigned i = (reinterpret_cast<Mword>(Rt::utcb()) - Utcb_area) / QB_UTCB_SIZE;
  return i >= 4 && i < 4 + Own_workers ? i - 4 : 0;
}

Mword short_timeouts()
{ return Rt::timeouts(QB_TIMEOUT_ZERO, qb_timeout_from_us(1 + rng().below(3000))); }

[[noreturn]] void spin_worker()
{
  volatile Mword n = 0;
  for (;;)
    n = n + 1;
}

[[noreturn]] void sleep_worker()
{
  for (;;)
    Rt::sleep_us(1 + rng().below(2000));
}

// Calls and signals objects in fuzz slots while the main thread deletes them: only
// IPC, IRQ triggers and semaphore downs, nothing that changes a thread.
[[noreturn]] void prowl_worker()
{
  use_rng(&worker_rng[self_worker()]);
  qb_utcb_t *u = Rt::utcb();
  for (;;)
    {
      Mword target = sel(Fuzz_first + rng().below(Fuzz_count));
      switch (rng().below(3))
        {
        case 0:
          u->mr[0] = rng().next();
          Rt::invoke(Rt::tag(0, rng().below(8)), target | (rng().chance(50) ? QB_OP_CALL : QB_OP_SEND),
                     short_timeouts());
          break;
        case 1:
          u->mr[0] = 2;
          Rt::send(target, Rt::tag(QB_PROTO_IRQ, 1), 0, short_timeouts());
          break;
        default:
          u->mr[0] = 0;
          Rt::call(target, Rt::tag(QB_PROTO_SEMAPHORE, 1), 0, short_timeouts());
          break;
        }
    }
}

[[noreturn]] void wait_worker()
{
  use_rng(&worker_rng[self_worker()]);
  for (;;)
    {
      Rt::Result r = Rt::wait(short_timeouts());
      if (!r.failed() && rng().chance(70))
        Rt::reply(Rt::tag(int(int16_t(rng().next())), rng().below(4)));
    }
}

Entry const entries[Worker_kinds] = { spin_worker, sleep_worker, prowl_worker, wait_worker };

// Threads entered through ex_regs start here: their generator first.
template<unsigned K>
[[noreturn]] void entry_of()
{
  use_rng(&worker_rng[self_worker()]);
  entries[K]();
  for (;;)
    ;
}

Entry const started[Worker_kinds] = { entry_of<0>, entry_of<1>, entry_of<2>, entry_of<3> };

// --- the sink ---------------------------------------------------------------------------

// Answers a page fault, an exception or anything else at random: a mapping of memory
// the fuzzer may give, random register values, a random label, or no answer at all.
qb_msg_tag_t sink_answer(Rt::Result r)
{
  qb_utcb_t *u = Rt::utcb();
  int label = r.proto();
  Mword fault_addr = u->mr[0];
  if (label == QB_PROTO_PAGE_FAULT && st.running_threads_ok && rng().chance(70))
    {
      Mword page = fault_addr & ~Mword(0xfff);
      qb_fpage_t fp = rng().chance(30) ? qb_fpage_mem(Mword(fuzz_child_spin), 12, QB_FPAGE_RX)
                                       : qb_fpage_mem(st.scratch + (rng().below(16) << 12), 12,
                                                      rng().below(8));
      u->mr[0] = qb_map_item_ctl(page, rng().chance(10) ? QB_MAP_ITEM_GRANT : 0);
      u->mr[1] = fp.raw;
      return qb_msg_tag(0, 0, 1, 0);
    }
  unsigned words = label == QB_PROTO_EXCEPTION && rng().chance(70) ? 23 : rng().below(30);
  // An exception reply with words sets the registers: the thread runs on.
  if (!st.running_threads_ok && (label == QB_PROTO_EXCEPTION || label == QB_PROTO_PAGE_FAULT))
    words = 0;
  for (unsigned i = 0; i < words; ++i)
    u->mr[i] = rng().chance(50) ? u->mr[i] : rng().next();
  return qb_msg_tag(rng().chance(70) ? 0 : int(int16_t(rng().next())), words, 0, 0);
}

void sink_buffers(qb_utcb_t *u) { random_buffers(u); }

// Items that arrived went into fuzz slots or the receive window.
Rt::Result sink_received(Rt::Result r)
{
  if (!r.failed() && qb_msg_tag_items(qb_msg_tag_from_raw(r.tag)))
    sink_items = true;
  return r;
}

[[noreturn]] void sink_main()
{
  use_rng(&service_rng[Sink]);
  qb_utcb_t *u = Rt::utcb();
  for (;;)
    {
      sink_buffers(u);
      Rt::Result r = sink_received(Rt::wait(Rt::timeouts(0, qb_timeout_from_us(50000))));
      while (!r.failed())
        {
          // No answer: the sender stays blocked. A fault or exception answered with
          // nothing sends the thread back to run into it again; with running=0 such
          // threads stay blocked.
          bool fault = r.proto() == QB_PROTO_PAGE_FAULT || r.proto() == QB_PROTO_EXCEPTION;
          if (rng().chance(25) || (fault && !st.running_threads_ok))
            break;
          qb_msg_tag_t t = sink_answer(r);
          sink_buffers(u);
          r = sink_received(Rt::invoke(t.raw, QB_INVALID_CAP | QB_OP_REPLY_AND_WAIT,
                                       Rt::timeouts(QB_TIMEOUT_ZERO, qb_timeout_from_us(50000))));
        }
    }
}

// --- the echo server ------------------------------------------------------------------

[[noreturn]] void echo_main()
{
  use_rng(&service_rng[Echo]);
  qb_utcb_t *u = Rt::utcb();
  for (;;)
    {
      clear_buffers(u);
      Rt::Result r = Rt::wait(Rt::timeouts(0, qb_timeout_from_us(200000)));
      while (!r.failed())
        {
          unsigned words = r.words();
          if (words > QB_MSG_DATA_WORDS)
            words = QB_MSG_DATA_WORDS;
          u->mr[0] = ~u->mr[0];
          clear_buffers(u);
          r = Rt::invoke(Rt::tag(0, words), QB_INVALID_CAP | QB_OP_REPLY_AND_WAIT,
                         Rt::timeouts(QB_TIMEOUT_ZERO, qb_timeout_from_us(200000)));
        }
    }
}

// --- the watchdog ---------------------------------------------------------------------

[[noreturn]] void watchdog_main()
{
  use_rng(&service_rng[Watchdog]);
  Mword last = ~Mword(0);
  unsigned still = 0;
  for (;;)
    {
      Rt::sleep_us(1000000);
      Mword now = st.progress;
      still = now == last ? still + 1 : 0;
      last = now;
      if (still == Stall_seconds && !st.finished)
        dump_recent("no progress for 20 s");
    }
}

bool start_service(unsigned i, unsigned slot, void (*entry)(), Mword prio)
{
  int r = Rt::start_thread(sel(S_root_factory), sel(slot), sel(S_task), utcb_at(1 + i), sel(S_empty),
                           sel(S_empty), entry, reinterpret_cast<void *>(service_stacks[i].top()));
  if (r < 0)
    return false;
  qb_sched_param_t p{ 0, 1, prio, 0 };
  qb_msg_tag_t t = qb_scheduler_run_thread(sel(S_sched), sel(slot), p);
  return !qb_msg_tag_has_error(t) && qb_msg_tag_label(t) >= 0;
}

} // namespace

Entry worker_entry(unsigned kind) { return started[kind % Worker_kinds]; }

Mword worker_stack_top(unsigned worker) { return worker_stacks[worker % Own_workers].top(); }

void worker_prepare(unsigned worker, unsigned kind)
{
  worker_rng[worker % Own_workers] = Rng(base_seed ^ (uint64_t(worker + 1) << 40) ^ (kind + 1) ^ st.ops);
}

bool start_service_threads(uint64_t seed)
{
  base_seed = seed;
  for (unsigned i = 0; i < 3; ++i)
    service_rng[i] = Rng(seed ^ (uint64_t(0x1000 + i) << 32));
  return start_service(Sink, S_sink, sink_main, Service_prio)
         && start_service(Echo, S_echo, echo_main, Service_prio)
         && start_service(Watchdog, S_watchdog, watchdog_main, Watchdog_prio)
         && Rt::create_gate(sel(S_root_factory), sel(S_echo_gate), sel(S_echo), Echo_label) == 0;
}

void sink_learned_items()
{
  if (!sink_items)
    return;
  sink_items = false;
  set_kind_range(0, Fuzz_count, Unknown);
}

} // namespace Fuzz
