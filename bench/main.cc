// The IPC benchmark, run as the first task of the bench image on the test kernel with
// "test=bench_pmu", which lets user mode read the cycle counter. Under QEMU with
// -icount shift=0 the counter advances by one per instruction, kernel included, so
// every figure is a count of instructions: the median of Runs measurements, less the
// cost of the same counter reads around a nop.
#include "median.h"
#include "objects.h"
#include "print.h"
#include "sys.h"

using namespace Rt;

namespace {

constexpr Mword sel(unsigned slot) { return qb_cap_sel(slot); }

enum : unsigned
{
  Slot_task = 0x20,         // the second task
  Slot_local_server,
  Slot_remote_server,
  Slot_faulter,
  Slot_irq,
  Slot_irq_receiver,
  Remote_slot_pager = 10,   // in the second task: this program's first thread
};

enum : unsigned
{
  Runs = 101,
  Warm_up = 5,              // first passes through cold paths, not counted
  Msg_label = 0x42,
  Fault_report = 0xbf,
};

constexpr Mword Utcb_area = 0xffff0000;
constexpr Mword utcb_at(unsigned i) { return Utcb_area + i * QB_UTCB_SIZE; }
// The program's own 2 MiB block, mapped whole into the second task.
constexpr Mword Program_block = 0x81000000;
constexpr unsigned Program_block_order = 21;

struct Stack
{
  alignas(8) unsigned char bytes[4096];
  void *top() { return bytes + sizeof(bytes); }
};

Stack local_server_stack, remote_server_stack, faulter_stack, irq_receiver_stack;

// The page the faulting thread touches; outside the block the second task gets.
[[gnu::section(".far_pages")]] volatile Mword fault_page[1024];

inline Mword cycles()
{
  Mword v;
  asm volatile("mrc p15, 0, %0, c9, c13, 0" : "=r"(v));
  return v;
}

// The counter read right before and right after one call (or a nop in its place).
struct Span
{
  Mword before, after;
  Result r;
};

Span timed_call(Mword sel_ops, Mword t, Mword timeout = 0)
{
  register Mword r0 asm("r0") = t;
  register Mword r1 asm("r1") = reinterpret_cast<Mword>(utcb());
  register Mword r2 asm("r2") = sel_ops;
  register Mword r3 asm("r3") = timeout;
  register Mword r4 asm("r4") = 0;
  register Mword r5 asm("r5") = QB_SYSCALL_INVOKE;
  Mword before, after;
  asm volatile("mrc p15, 0, %[b], c9, c13, 0\n\t"
               "svc #0\n\t"
               "mrc p15, 0, %[a], c9, c13, 0"
               : "+r"(r0), "+r"(r4), [b] "=&r"(before), [a] "=&r"(after)
               : "r"(r1), "r"(r2), "r"(r3), "r"(r5)
               : "memory", "cc");
  return Span{ before, after, Result{ r0, r4 } };
}

Mword nop_cost()
{
  Mword before, after;
  asm volatile("mrc p15, 0, %[b], c9, c13, 0\n\t"
               "nop\n\t"
               "mrc p15, 0, %[a], c9, c13, 0"
               : [b] "=&r"(before), [a] "=&r"(after));
  return after - before;
}

// Server side of a timed exchange: the reply carries in word 0 the counter right after
// the receive returned, in word 1 the counter right before the reply-and-wait.
Mword timed_receive(Mword t, Mword sel_ops)
{
  register Mword r0 asm("r0") = t;
  register Mword r1 asm("r1") = reinterpret_cast<Mword>(utcb());
  register Mword r2 asm("r2") = sel_ops;
  register Mword r3 asm("r3") = 0;
  register Mword r4 asm("r4") = 0;
  register Mword r5 asm("r5") = QB_SYSCALL_INVOKE;
  Mword before, after;
  asm volatile("mrc p15, 0, %[b], c9, c13, 0\n\t"
               "str %[b], [r1, #4]\n\t"
               "svc #0\n\t"
               "mrc p15, 0, %[a], c9, c13, 0"
               : "+r"(r0), "+r"(r4), [b] "=&r"(before), [a] "=&r"(after)
               : "r"(r1), "r"(r2), "r"(r3), "r"(r5)
               : "memory", "cc");
  return after;
}

[[noreturn]] void bench_server()
{
  qb_utcb_t *u = utcb();
  Mword received = timed_receive(0, QB_INVALID_CAP | QB_OP_WAIT);
  for (;;)
    {
      u->mr[0] = received;
      received = timed_receive(tag(0, 2), QB_INVALID_CAP | QB_OP_REPLY_AND_WAIT);
    }
}

// Receives the IRQ messages; the counter right after each receive returned goes to
// irq_received.
Mword volatile irq_received;

[[noreturn]] void irq_receiver()
{
  for (;;)
    irq_received = timed_receive(0, QB_INVALID_CAP | QB_OP_WAIT);
}

// Runs in the second task: touches the page its pager hands out, reports the count,
// and does it again once the pager has taken the page back.
[[noreturn]] void faulter()
{
  qb_utcb_t *u = utcb();
  for (;;)
    {
      Mword before, after, v;
      asm volatile("mrc p15, 0, %[b], c9, c13, 0\n\t"
                   "ldr %[v], [%[p]]\n\t"
                   "mrc p15, 0, %[a], c9, c13, 0"
                   : [b] "=&r"(before), [a] "=&r"(after), [v] "=&r"(v)
                   : [p] "r"(&fault_page[0])
                   : "memory");
      (void)v;
      u->mr[0] = after - before;
      call(sel(Remote_slot_pager), tag(Fault_report, 1));
    }
}

Mword nops[Runs], call_one_way[Runs], reply_one_way[Runs], roundtrip_local[Runs], roundtrip_remote[Runs],
    call_one_way_slow[Runs], page_faults[Runs], irq_latency[Runs];

// A send timeout of about a second (1000 << 10 us) changes nothing for a partner that
// waits already, but keeps the call off the fast path: what the general IPC path costs.
constexpr Mword Second_send_timeout = ((10u << 10) | 1000u) << 16;

void figure(char const *name, Mword value) { print("%s: %lu instructions\n", name, value); }

bool report_failure(char const *what, int code)
{
  if (code >= 0)
    return false;
  print("bench: %s failed: %d\n", what, code);
  return true;
}

// Call, reply and round trip against one server; false when a call failed.
bool measure_server(Mword server, Mword nop, Mword (&call_one_way)[Runs], Mword (&reply_one_way)[Runs],
                    Mword (&roundtrip)[Runs], Mword timeout = 0)
{
  qb_utcb_t *u = utcb();
  for (unsigned i = 0; i < Warm_up + Runs; ++i)
    {
      Span s = timed_call(server | QB_OP_CALL, tag(Msg_label, 0), timeout);
      if (s.r.failed())
        {
          print("bench: call failed: tag=%08lx error=%u\n", s.r.tag, ipc_error());
          return false;
        }
      if (i < Warm_up)
        continue;
      Mword received = u->mr[0], replying = u->mr[1];
      call_one_way[i - Warm_up] = received - s.before - nop;
      reply_one_way[i - Warm_up] = s.after - replying - nop;
      roundtrip[i - Warm_up] = s.after - s.before - nop;
    }
  return true;
}

// Pager of the faulting thread: maps the page at each fault and takes it back after
// each report.
bool measure_page_faults(Mword nop, Mword (&pf)[Runs])
{
  qb_utcb_t *u = utcb();
  Mword page = reinterpret_cast<Mword>(&fault_page[0]);
  qb_fpage_t fp = qb_fpage_mem(page, 12, QB_FPAGE_RW);
  Result r = wait();
  for (unsigned i = 0; i < Warm_up + Runs;)
    {
      if (r.failed())
        {
          print("bench: pager wait failed: error=%u\n", ipc_error());
          return false;
        }
      if (r.proto() == QB_PROTO_PAGE_FAULT)
        {
          qb_map_item m = qb_map_item_make(page, 0, fp);
          u->mr[0] = m.ctl;
          u->mr[1] = m.fpage.raw;
          r = reply_and_wait(tag(0, 0, 1));
          continue;
        }
      if (r.proto() != int(Fault_report))
        {
          print("bench: unexpected message at the pager: tag=%08lx\n", r.tag);
          return false;
        }
      if (i >= Warm_up)
        pf[i - Warm_up] = u->mr[0] - nop;
      ++i;
      if (report_failure("unmap", task_unmap(Own_task, qb_fpage_mem(page, 12, QB_FPAGE_RWX), 0)))
        return false;
      r = reply_and_wait(tag(0, 0));
    }
  return true;
}

// From the trigger of an IRQ sender (a software-triggered interrupt: the IRQ path from
// the hit on) to the attached thread's return from its receive.
bool measure_irq(Mword nop, Mword (&irq)[Runs])
{
  for (unsigned i = 0; i < Warm_up + Runs; ++i)
    {
      irq_received = 0;
      Span s = timed_call(sel(Slot_irq) | QB_OP_SEND, tag(QB_PROTO_IRQ, 0));
      if (s.r.failed() || !irq_received)
        {
          print("bench: irq trigger failed: tag=%08lx error=%u\n", s.r.tag, ipc_error());
          return false;
        }
      if (i >= Warm_up)
        irq[i - Warm_up] = irq_received - s.before - nop;
    }
  return true;
}

} // namespace

int main()
{
  for (unsigned i = 0; i < Runs; ++i)
    nops[i] = nop_cost();
  Mword nop = median(nops, Runs);

  // The second task sees this program's block at the same addresses, so its threads
  // run the same code; its threads fault to this program's first thread.
  fault_page[0] = 1;   // present in this task, the source of every fault's mapping
  Mword task = sel(Slot_task);
  if (report_failure("task", create_task(Root_factory, task, qb_fpage_mem(Utcb_area, 12, QB_FPAGE_RW)))
      || report_failure("map block", task_map(task, Own_task,
                                              qb_fpage_mem(Program_block, Program_block_order, QB_FPAGE_RWX),
                                              qb_map_item_ctl(Program_block, 0)))
      || report_failure("map pager", task_map(task, Own_task, qb_fpage_obj(Own_thread, 0, QB_CAP_RIGHTS_RWS),
                                              qb_map_item_ctl(sel(Remote_slot_pager), 0)))
      || report_failure("local server",
                        start_thread(Root_factory, sel(Slot_local_server), Own_task, utcb_at(1), QB_INVALID_CAP,
                                     QB_INVALID_CAP, bench_server, local_server_stack.top()))
      || report_failure("remote server",
                        start_thread(Root_factory, sel(Slot_remote_server), task, utcb_at(0),
                                     sel(Remote_slot_pager), sel(Remote_slot_pager), bench_server,
                                     remote_server_stack.top())))
    return 1;

  if (!measure_server(sel(Slot_remote_server), nop, call_one_way, reply_one_way, roundtrip_remote))
    return 1;
  figure("ipc_call_one_way_two_tasks", median(call_one_way, Runs));
  figure("ipc_reply_one_way_two_tasks", median(reply_one_way, Runs));
  // Only the call of this pass is reported; the server's reply goes the usual way.
  if (!measure_server(sel(Slot_remote_server), nop, call_one_way_slow, reply_one_way, roundtrip_local,
                      Second_send_timeout))
    return 1;
  figure("ipc_call_one_way_two_tasks_slow", median(call_one_way_slow, Runs));
  // The one-way figures of the local server are measured too, but not reported.
  if (!measure_server(sel(Slot_local_server), nop, call_one_way, reply_one_way, roundtrip_local))
    return 1;
  figure("ipc_roundtrip_same_task", median(roundtrip_local, Runs));
  figure("ipc_roundtrip_two_tasks", median(roundtrip_remote, Runs));

  if (report_failure("faulting thread",
                     start_thread(Root_factory, sel(Slot_faulter), task, utcb_at(1), sel(Remote_slot_pager),
                                  sel(Remote_slot_pager), faulter, faulter_stack.top()))
      || !measure_page_faults(nop, page_faults))
    return 1;
  figure("page_fault_roundtrip", median(page_faults, Runs));

  if (report_failure("irq receiver",
                     start_thread(Root_factory, sel(Slot_irq_receiver), Own_task, utcb_at(2), QB_INVALID_CAP,
                                  QB_INVALID_CAP, irq_receiver, irq_receiver_stack.top()))
      || report_failure("irq sender", create_irq_sender(Root_factory, sel(Slot_irq)))
      || report_failure("irq attach", irq_attach(sel(Slot_irq), sel(Slot_irq_receiver), 0x1230))
      || !measure_irq(nop, irq_latency))
    return 1;
  figure("irq_to_user", median(irq_latency, Runs));
  print("bench done\n");
  return 0;
}
