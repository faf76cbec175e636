// The IPC test program, run as the first task of a test image. Each case prints one
// console line, "ipc-test: <case>: ok" or "ipc-test: <case>: FAIL <what was seen>",
// and the program ends with "ipc-test: done". Waits for helper threads are bounded,
// so that a case that goes wrong reports and the next one still runs.
#include "objects.h"
#include "print.h"
#include "sys.h"

using namespace Rt;

namespace {

constexpr Mword sel(unsigned slot) { return qb_cap_sel(slot); }

// Slots of this task's table.
enum : unsigned
{
  Slot_server = 0x10,
  Slot_gate,
  Slot_sleeper,
  Slot_sender_a,
  Slot_sender_b,
  Slot_exc_thread,
  Slot_child_task,
  Slot_child_thread,
  Slot_no_pager_thread,
  Slot_granted,
  Slot_small_factory,
  Slot_small_gate_1,
  Slot_small_gate_2,
  Slot_unbound_thread,
  Slot_stress_a,
  Slot_stress_b,
  Slot_spin_moved,
  Slot_spin_deleted,
  Slot_caller,
  Slot_pagerless_thread,
  Slot_mutual_a,
  Slot_mutual_b,
  Slot_silent_server,
  Slot_fast_waiter,
  Slot_thread_factory,
  Slot_faulter,
  Slot_faulter_again,
  Slot_gate_w,
  Slot_unbound_gate,
  Slot_sleeper_gate,
  Slot_dying_task,
  Slot_dying_thread,
  Slot_empty = 0x30,
  Scheduler_slot = 7,        // the boot workload's scheduler capability
};

// Slots of the child task's table.
enum : unsigned
{
  Child_slot_pager = 10,      // this program's first thread
  Child_slot_granted = 11,
  Child_slot_spinner = 12,   // a thread of this task that never receives
  Child_slot_no_pager = 20,   // stays empty
};

// Both tasks have their UTCB area at the same place; 8 UTCBs of 512 bytes each. This
// task adds a second page (UTCBs 8-15) for the threads of the later cases.
constexpr Mword Utcb_area = 0xffff0000;
constexpr Mword utcb_at(unsigned i) { return Utcb_area + i * QB_UTCB_SIZE; }

enum : Mword
{
  Msg_label = 0x42,          // a protocol no kernel object claims
  Client_label = 0x1234,     // the label word a client passes in r4
  Gate_label = 0x50,
  Sender_label = 0x5e0,      // + sender number
  Child_report = 0x7e57,
  Exc_resumed = 0x5e,
  Fpu_label = 0x43,          // the echo server scribbles on an FPU register first
  Small_factory_limit = 100, // room for one gate (68 bytes), not for two
  Thread_factory_limit = 4096, // room for one thread, not for two
  Ipc_gate_info = 0x11,      // the gate's label, through its control interface
};

constexpr int Negative_label = -100;   // a protocol of no kernel object

// Two seconds each way: long for a healthy kernel, short enough to go on after a fault.
constexpr Mword Bounded = qb_timeout_pair(qb_timeout_from_us(2000000), qb_timeout_from_us(2000000)).raw;
constexpr Mword Zero_send = qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_NEVER).raw;

struct Stack
{
  alignas(8) unsigned char bytes[4096];
  void *top() { return bytes + sizeof(bytes); }
};

Stack server_stack, sleeper_stack, sender_stacks[2], exc_stack, child_stack, no_pager_stack,
    stress_stacks[2], spin_stacks[3], caller_stack, pagerless_stack,
    mutual_stacks[2], silent_stack, fast_waiter_stack, faulter_stack, dying_stack;

volatile Mword sleeper_ran;
volatile Mword exc_resumed;
volatile Mword data_faults;

// The page the child task gets through its pager, alone on its page.
alignas(4096) volatile Mword shared_page[1024];
// A page no task but this one has mapped.
[[gnu::section(".far_pages")]] volatile Mword far_page[1024];

Mword page_of(volatile void *p) { return reinterpret_cast<Mword>(p) & ~0xfffu; }

template<typename... Args>
void verdict(char const *name, bool ok, char const *fmt, Args... args)
{
  Rt::verdict("ipc-test", name, ok, fmt, args...);
}

unsigned error_of(Result r) { return r.failed() ? ipc_error() : 0; }

int start_local(unsigned slot, unsigned utcb_index, void (*entry)(), Stack &stack)
{
  return start_thread(Root_factory, sel(slot), Own_task, utcb_at(utcb_index), QB_INVALID_CAP,
                      Own_thread, entry, stack.top());
}

// Answers every message with the label word it came with and word 0 plus one.
[[noreturn]] void echo_server()
{
  qb_utcb_t *u = utcb();
  Result r = wait();
  for (;;)
    {
      if (r.failed())
        {
          r = wait();
          continue;
        }
      Mword w0 = u->mr[0];
      if (r.proto() == int(Fpu_label))
        asm volatile(".fpu neon-vfpv4\n\tvmov d16, %Q0, %R0" : : "r"(0xdeadbeefdeadbeefull) : "d16");
      u->mr[0] = r.label;
      u->mr[1] = w0 + 1;
      r = reply_and_wait(tag(0, 2));
    }
}

[[noreturn]] void sleeper()
{
  sleeper_ran = 1;
  sleep_forever();
}

[[noreturn]] void sender_body(unsigned id)
{
  utcb()->mr[0] = id;
  call(Own_thread, tag(Msg_label, 1), Sender_label + id);
  sleep_forever();
}

[[noreturn]] void sender_a() { sender_body(0); }
[[noreturn]] void sender_b() { sender_body(1); }

} // namespace

extern "C" char const exc_udf_insn[];

namespace {

[[gnu::noinline, noreturn]] void exc_thread()
{
  asm volatile(".global exc_udf_insn\n"
               "exc_udf_insn: .word 0xe7f000f0" ::: "memory");   // udf #0
  exc_resumed = 1;
  call(Own_thread, tag(Exc_resumed, 0));
  sleep_forever();
}

// Runs in the child task: every page it touches comes from its pager.
[[noreturn]] void child_thread()
{
  qb_utcb_t *u = utcb();
  u->mr[0] = shared_page[0];
  call(sel(Child_slot_pager), tag(Child_report, 1));
  // The page is gone again now: this read faults a second time.
  u->mr[0] = shared_page[1];
  call(sel(Child_slot_pager), tag(Child_report, 1));
  sleep_forever();
}

[[noreturn]] void no_pager_thread()
{
  (void)far_page[0];
  sleep_forever();
}

void case_thread_call()
{
  qb_utcb_t *u = utcb();
  u->mr[0] = 41;
  Result r = call(sel(Slot_server), tag(Msg_label, 1), Client_label, Bounded);
  verdict("thread call", !r.failed() && r.words() == 2 && u->mr[0] == Client_label && u->mr[1] == 42,
          "tag=%08lx error=%u label seen=%lx word=%lu", r.tag, error_of(r), u->mr[0], u->mr[1]);
}

// Calls without a timeout and the server's reply-and-wait take the fast path; a call
// with a send timeout takes the general one and is answered by the fast reply, and so
// is a call with a negative protocol (the kernel's protocols are negative); the
// answers are those of the general path (label, words, no reply partner left).
void case_fast_path()
{
  qb_utcb_t *u = utcb();
  bool ok = true;
  Mword bad_tag = 0, bad_word = 0;
  for (unsigned i = 0; i < 6; ++i)
    {
      u->mr[0] = 100 + i;
      Mword to = (i & 1) ? Zero_send : 0;
      int proto = i >= 4 ? Negative_label : int(Msg_label);
      Result r = call(sel(Slot_server), tag(proto, 1), Client_label + i, to);
      if (r.failed() || r.words() != 2 || u->mr[0] != Client_label + i || u->mr[1] != 101 + i)
        {
          ok = false;
          bad_tag = r.tag;
          bad_word = u->mr[1];
        }
    }
  verdict("fast call", ok, "tag=%08lx word=%lu", bad_tag, bad_word);

  // The client's FPU registers survive a server that uses the FPU in between: the
  // unit changes hands at the switch of the fast path too.
  Mword long_words = 63;
  for (unsigned i = 0; i < long_words; ++i)
    u->mr[i] = i * 3;
  asm volatile(".fpu neon-vfpv4\n\tvmov d16, %Q0, %R0" : : "r"(0x0123456789abcdefull) : "d16");
  Result r = call(sel(Slot_server), tag(Fpu_label, long_words), Client_label);
  unsigned long long d16;
  asm volatile(".fpu neon-vfpv4\n\tvmov %Q0, %R0, d16" : "=r"(d16));
  verdict("fast call fpu", !r.failed() && u->mr[1] == 1 && d16 == 0x0123456789abcdefull,
          "tag=%08lx word=%lu d16=%08lx%08lx", r.tag, u->mr[1], Mword(d16 >> 32), Mword(d16));
}

void case_gate_call()
{
  qb_utcb_t *u = utcb();
  int g = create_gate(Root_factory, sel(Slot_gate), sel(Slot_server), Gate_label);
  u->mr[0] = 7;
  Result r = call(sel(Slot_gate), tag(Msg_label, 1), Client_label, Bounded);
  verdict("gate call", g == 0 && !r.failed() && u->mr[0] == (Gate_label | QB_CAP_RIGHTS_WS) && u->mr[1] == 8,
          "create=%d tag=%08lx error=%u label seen=%lx word=%lu", g, r.tag, error_of(r), u->mr[0], u->mr[1]);
}

// Calls through a gate without a timeout take the fast path when the bound thread
// waits in an open wait; the server sees the gate's label with the rights of the
// capability used, and the answers are those of the general path. The control
// protocol, an unbound gate and a bound thread that is not waiting for the caller
// all go to the general path, which the fast one must leave them to.
void case_fast_gate_call()
{
  qb_utcb_t *u = utcb();
  // The gate again, through a copy without S and without the class right c: the
  // plain interface, with W alone in the label.
  int m = task_map(Own_task, Own_task, qb_fpage_obj(sel(Slot_gate), 0, QB_CAP_RIGHT_R | QB_CAP_RIGHT_W),
                   qb_map_item_ctl(sel(Slot_gate_w), 0));
  bool ok = m == 0;
  Mword bad_tag = 0, bad_label = 0, bad_word = 0;
  for (unsigned i = 0; i < 6; ++i)
    {
      bool plain = i >= 3;
      u->mr[0] = 200 + i;
      Result r = call(sel(plain ? Slot_gate_w : Slot_gate), tag(Msg_label, 1), Client_label,
                      (i & 1) ? Zero_send : 0);
      Mword want = Gate_label | (plain ? QB_CAP_RIGHT_W : QB_CAP_RIGHTS_WS);
      if (r.failed() || r.words() != 2 || u->mr[0] != want || u->mr[1] != 201 + i)
        {
          ok = false;
          bad_tag = r.tag;
          bad_label = u->mr[0];
          bad_word = u->mr[1];
        }
    }
  verdict("fast gate call", ok, "map=%d tag=%08lx label seen=%lx word=%lu", m, bad_tag, bad_label, bad_word);

  // Label -10: the control interface answers it (the label alone, one word); the
  // plain one forwards it like any other message.
  u->mr[0] = Ipc_gate_info;
  Result ctl = call(sel(Slot_gate), tag(QB_PROTO_KOBJECT, 1));
  Mword ctl_word = u->mr[0];
  u->mr[0] = Ipc_gate_info;
  Result fwd = call(sel(Slot_gate_w), tag(QB_PROTO_KOBJECT, 1));
  verdict("fast gate call control", !ctl.failed() && ctl.words() == 1 && ctl_word == Gate_label
              && !fwd.failed() && fwd.words() == 2 && u->mr[0] == (Gate_label | QB_CAP_RIGHT_W)
              && u->mr[1] == Ipc_gate_info + 1,
          "control tag=%08lx word=%lx, forwarded tag=%08lx words=%lx/%lx", ctl.tag, ctl_word, fwd.tag,
          u->mr[0], u->mr[1]);

  // Nobody to take the message at once: an unbound gate, and a gate to the sleeper,
  // which waits for itself only. A zero send timeout ends both calls with error 2.
  int gu = create_gate(Root_factory, sel(Slot_unbound_gate), QB_INVALID_CAP, 0);
  Result ru = call(sel(Slot_unbound_gate), tag(Msg_label, 0), 0, Zero_send);
  unsigned eu = error_of(ru);
  int gs = create_gate(Root_factory, sel(Slot_sleeper_gate), sel(Slot_sleeper), Gate_label);
  Result rs = call(sel(Slot_sleeper_gate), tag(Msg_label, 0), 0, Zero_send);
  unsigned es = error_of(rs);
  verdict("fast gate call not taken",
          gu == 0 && ru.tag == QB_MSG_TAG_ERROR && eu == QB_IPC_SETIMEOUT && gs == 0
              && rs.tag == QB_MSG_TAG_ERROR && es == QB_IPC_SETIMEOUT,
          "unbound: create=%d tag=%08lx error=%u; sleeper: create=%d tag=%08lx error=%u", gu, ru.tag, eu, gs,
          rs.tag, es);
}

void case_timeouts()
{
  int s = start_local(Slot_sleeper, 2, sleeper, sleeper_stack);

  Result r = invoke(0, QB_INVALID_CAP | QB_OP_RECEIVE, timeouts(QB_TIMEOUT_NEVER, QB_TIMEOUT_ZERO));
  unsigned e = error_of(r);
  verdict("zero receive timeout", r.failed() && e == QB_IPC_RETIMEOUT, "tag=%08lx error=%u", r.tag, e);

  // The sleeper runs while this thread sleeps.
  r = sleep_us(20000);
  e = error_of(r);
  verdict("relative receive timeout", s == 0 && r.failed() && e == QB_IPC_RETIMEOUT && sleeper_ran == 1,
          "start=%d tag=%08lx error=%u sleeper ran=%lu", s, r.tag, e, sleeper_ran);

  // The sleeper waits for itself only, so it is not ready for this sender.
  r = send(sel(Slot_sleeper), tag(Msg_label, 0), 0, Zero_send);
  e = error_of(r);
  verdict("zero send timeout", r.tag == QB_MSG_TAG_ERROR && e == QB_IPC_SETIMEOUT, "tag=%08lx error=%u", r.tag, e);
}

// Two clients call the echo server many times at once, through its thread and
// through the gate, so that they queue behind each other, take turns at the tick and
// mix the fast and the general IPC path. Every answer must match its request.
enum : unsigned { Stress_calls = 400 };
Mword volatile stress_done[2], stress_bad[2];

void stress_client(unsigned id)
{
  qb_utcb_t *u = utcb();
  Mword bad = 0;
  for (unsigned i = 0; i < Stress_calls; ++i)
    {
      Mword w = (id << 16) | i;
      u->mr[0] = w;
      Mword target = (i & 1) ? sel(Slot_gate) : sel(Slot_server);
      Result r = call(target, tag(Msg_label, 1), Client_label, Bounded);
      if (r.failed() || r.words() != 2 || u->mr[1] != w + 1)
        ++bad;
    }
  stress_bad[id] = bad;
  stress_done[id] = 1;
  sleep_forever();
}

[[noreturn]] void stress_a() { stress_client(0); for (;;) ; }
[[noreturn]] void stress_b() { stress_client(1); for (;;) ; }

void case_stress()
{
  int a = start_local(Slot_stress_a, 6, stress_a, stress_stacks[0]);
  int b = start_local(Slot_stress_b, 7, stress_b, stress_stacks[1]);
  for (unsigned i = 0; i < 400 && !(stress_done[0] && stress_done[1]); ++i)
    sleep_us(5000);
  verdict("concurrent calls", a == 0 && b == 0 && stress_done[0] && stress_done[1] && !stress_bad[0]
                                  && !stress_bad[1],
          "start=%d/%d done=%lu/%lu bad=%lu/%lu", a, b, stress_done[0], stress_done[1], stress_bad[0],
          stress_bad[1]);
}

// A thread bound to no task has no address space to run in: it is not started.
void case_unbound_thread()
{
  int c = create_thread(Root_factory, sel(Slot_unbound_thread));
  int e = thread_ex_regs(sel(Slot_unbound_thread), reinterpret_cast<Mword>(&sleeper), 0);
  verdict("unbound thread not started", c == 0 && e == -22, "create=%d ex_regs=%d", c, e);
}

void case_empty_slot()
{
  Result r = call(sel(Slot_empty), tag(Msg_label, 0));
  unsigned e = error_of(r);
  verdict("empty slot", r.tag == QB_MSG_TAG_ERROR && e == QB_IPC_ENOT_EXISTENT, "tag=%08lx error=%u", r.tag, e);
}

// Two senders of the same priority queue while this thread sleeps; an open wait then
// takes them in the order they came. (No scheduler object sets priorities yet.)
void case_sender_queue()
{
  qb_utcb_t *u = utcb();
  int a = start_local(Slot_sender_a, 3, sender_a, sender_stacks[0]);
  sleep_us(10000);
  int b = start_local(Slot_sender_b, 4, sender_b, sender_stacks[1]);
  sleep_us(10000);

  Result first = wait(Bounded);
  Mword first_label = first.label, first_word = u->mr[0];
  Result second = reply_and_wait(tag(0, 0), Bounded);
  Mword second_label = second.label, second_word = u->mr[0];
  Result last = reply(tag(0, 0));
  verdict("sender queue fifo",
          a == 0 && b == 0 && !first.failed() && !second.failed() && !last.failed()
              && first_label == Sender_label && first_word == 0
              && second_label == Sender_label + 1 && second_word == 1,
          "start=%d/%d tags=%08lx/%08lx/%08lx labels=%lx/%lx words=%lu/%lu", a, b, first.tag,
          second.tag, last.tag, first_label, second_label, first_word, second_word);

  // The reply partner was used up by the reply before.
  Result again = reply(tag(0, 0));
  unsigned e = error_of(again);
  verdict("second reply", again.tag == QB_MSG_TAG_ERROR && e == QB_IPC_ENOT_EXISTENT,
          "tag=%08lx error=%u", again.tag, e);
}

void case_exception()
{
  qb_utcb_t *u = utcb();
  int s = start_local(Slot_exc_thread, 5, exc_thread, exc_stack);
  Result r = wait(Bounded);
  bool got = !r.failed() && r.proto() == QB_PROTO_EXCEPTION && r.words() == QB_EXC_REGS_WORDS;
  Mword pc = u->mr[18], err = u->mr[1], kernel_word = u->mr[17];
  bool resumed = false;
  Mword after_tag = 0;
  if (got)
    {
      // The handler's 22 words become the thread's registers: skip the instruction.
      // Word 17 is the kernel's and is ignored, whatever the handler writes there.
      u->mr[18] = pc + 4;
      u->mr[17] = 0xdeadbeef;
      Result after = reply_and_wait(tag(0, QB_EXC_REGS_WORDS), Bounded);
      after_tag = after.tag;
      resumed = !after.failed() && after.proto() == Exc_resumed && exc_resumed == 1;
      if (!after.failed())
        reply(tag(0, 0));
    }
  verdict("exception",
          s == 0 && got && pc == reinterpret_cast<Mword>(exc_udf_insn) && qb_exc_class(err) == QB_EXC_UNDEF
              && kernel_word == 0 && resumed,
          "start=%d tag=%08lx error=%u pc=%08lx (udf at %p) class=%lx word 17 %lx resumed tag=%08lx", s,
          r.tag, error_of(r), pc, exc_udf_insn, err >> QB_EXC_CLASS_SHIFT, kernel_word, after_tag);
}

// The child task's pager: maps the faulting page from this task at the same address,
// until a message other than a page fault (or an error) comes.
Result serve_faults(Result r)
{
  qb_utcb_t *u = utcb();
  while (!r.failed() && r.proto() == QB_PROTO_PAGE_FAULT)
    {
      Mword addr = qb_pf_addr(u->mr[QB_PF_ADDR_WORD]) & ~0xfffu;
      if (addr == page_of(shared_page))
        data_faults = data_faults + 1;
      qb_map_item m = qb_map_item_make(addr, 0, qb_fpage_mem(addr, 12, QB_FPAGE_RWX));
      u->mr[0] = m.ctl;
      u->mr[1] = m.fpage.raw;
      r = reply_and_wait(tag(0, 0, 1), Bounded);
    }
  return r;
}

void case_child_pager()
{
  qb_utcb_t *u = utcb();
  shared_page[0] = 0x5eed0001;
  shared_page[1] = 0x5eed0002;
  Mword child = sel(Slot_child_task);
  int t = create_task(Root_factory, child, qb_fpage_mem(Utcb_area, 12, QB_FPAGE_RW));
  int m = task_map(child, Own_task, qb_fpage_obj(Own_thread, 0, QB_CAP_RIGHTS_RWS),
                   qb_map_item_ctl(sel(Child_slot_pager), 0));
  int s = start_thread(Root_factory, sel(Slot_child_thread), child, utcb_at(0), sel(Child_slot_pager),
                       sel(Child_slot_pager), child_thread, child_stack.top());

  Result r = serve_faults(wait(Bounded));
  bool got = !r.failed() && r.proto() == int(Child_report);
  Mword value = u->mr[0], faults = data_faults;
  verdict("child pager", t == 0 && m == 0 && s == 0 && got && value == 0x5eed0001 && faults == 1,
          "task=%d map=%d start=%d tag=%08lx error=%u value=%lx data faults=%lu", t, m, s, r.tag,
          error_of(r), value, faults);
  if (!got)
    return;

  // Revoke what the child got from this page: its next access faults again.
  int un = task_unmap(Own_task, qb_fpage_mem(page_of(shared_page), 12, QB_FPAGE_R), 0);
  r = serve_faults(reply_and_wait(tag(0, 0), Bounded));
  got = !r.failed() && r.proto() == int(Child_report);
  value = u->mr[0];
  faults = data_faults;
  if (got)
    reply(tag(0, 0));
  verdict("unmap refault", un == 0 && got && value == 0x5eed0002 && faults == 2,
          "unmap=%d tag=%08lx error=%u value=%lx data faults=%lu", un, r.tag, error_of(r), value, faults);
}

// A thread of the child task whose pager slot is empty dies at its first fault.
void case_invalid_pager()
{
  int s = start_thread(Root_factory, sel(Slot_no_pager_thread), sel(Slot_child_task), utcb_at(1),
                       sel(Child_slot_no_pager), sel(Child_slot_pager), no_pager_thread,
                       no_pager_stack.top());
  sleep_us(20000);
  // Dead answers "not existent"; alive but blocked would answer the send timeout.
  Result r = send(sel(Slot_no_pager_thread), tag(Msg_label, 0), 0, Zero_send);
  unsigned e = error_of(r);
  verdict("invalid pager", s == 0 && r.tag == QB_MSG_TAG_ERROR && e == QB_IPC_ENOT_EXISTENT,
          "start=%d tag=%08lx error=%u", s, r.tag, e);

  // Its capability still names it: ex_regs answers with nothing of the frame that
  // its exit ran on, changes nothing there and does not bring it back.
  qb_utcb_t *u = utcb();
  int x = thread_ex_regs(sel(Slot_no_pager_thread), reinterpret_cast<Mword>(no_pager_thread),
                         reinterpret_cast<Mword>(no_pager_stack.top()));
  Mword pip = u->mr[1], psp = u->mr[2];
  sleep_us(20000);
  r = send(sel(Slot_no_pager_thread), tag(Msg_label, 0), 0, Zero_send);
  e = error_of(r);
  verdict("ex_regs dead thread", x == 0 && pip == 0 && psp == 0 && e == QB_IPC_ENOT_EXISTENT,
          "ex_regs=%d prev ip=%08lx sp=%08lx then tag=%08lx error=%u", x, pip, psp, r.tag, e);
}

// A thread of the child task that was never given a pager dies at its first fault
// too (it is not sent to itself as its own pager).
void case_no_pager_at_all()
{
  int s = start_thread(Root_factory, sel(Slot_pagerless_thread), sel(Slot_child_task), utcb_at(2),
                       QB_INVALID_CAP, sel(Child_slot_pager), no_pager_thread, pagerless_stack.top());
  sleep_us(20000);
  Result r = send(sel(Slot_pagerless_thread), tag(Msg_label, 0), 0, Zero_send);
  unsigned e = error_of(r);
  verdict("no pager", s == 0 && r.tag == QB_MSG_TAG_ERROR && e == QB_IPC_ENOT_EXISTENT,
          "start=%d tag=%08lx error=%u", s, r.tag, e);
}

void case_cap_grant()
{
  Mword child = sel(Slot_child_task);
  int g = create_gate(Root_factory, sel(Slot_granted), QB_INVALID_CAP, 0);
  int m = task_map(child, Own_task, qb_fpage_obj(sel(Slot_granted), 0, QB_CAP_RIGHTS_RWS),
                   qb_map_item_ctl(sel(Child_slot_granted), QB_MAP_ITEM_GRANT));
  int here = task_cap_valid(Own_task, sel(Slot_granted));
  int there = task_cap_valid(child, sel(Child_slot_granted));
  verdict("cap grant", g == 0 && m == 0 && here == 0 && there == 1,
          "create=%d map=%d own slot=%d child slot=%d", g, m, here, there);

  int un = task_unmap(child, qb_fpage_obj(sel(Child_slot_granted), 0, QB_CAP_RIGHTS_RWS | QB_CAP_RIGHT_D),
                      0x80000000u);
  there = task_cap_valid(child, sel(Child_slot_granted));
  verdict("cap revoke", un == 0 && there == 0, "unmap=%d child slot=%d", un, there);
}

// A factory with room for one gate: a second one fails until the first is deleted
// through its last capability, which gives its memory back.
void case_delete_last_cap()
{
  Mword factory = sel(Slot_small_factory);
  int f = create_factory(Root_factory, factory, Small_factory_limit);
  int g1 = create_gate(factory, sel(Slot_small_gate_1), QB_INVALID_CAP, 0);
  int g2 = create_gate(factory, sel(Slot_small_gate_2), QB_INVALID_CAP, 0);
  int un = task_unmap(Own_task, qb_fpage_obj(sel(Slot_small_gate_1), 0, QB_CAP_RIGHTS_RWS | QB_CAP_RIGHT_D),
                      0xc0000000u);
  int valid = task_cap_valid(Own_task, sel(Slot_small_gate_1));
  Result r = call(sel(Slot_small_gate_1), tag(Msg_label, 0), 0, Zero_send);
  unsigned e = error_of(r);
  // The memory may come back only after a grace period: allow it a little time.
  int g3 = -QB_ENOMEM;
  for (unsigned i = 0; i < 10 && g3 == -QB_ENOMEM; ++i)
    {
      g3 = create_gate(factory, sel(Slot_small_gate_2), QB_INVALID_CAP, 0);
      if (g3 == -QB_ENOMEM)
        sleep_us(10000);
    }
  verdict("delete last cap",
          f == 0 && g1 == 0 && g2 == -QB_ENOMEM && un == 0 && valid == 0 && r.tag == QB_MSG_TAG_ERROR
              && e == QB_IPC_ENOT_EXISTENT && g3 == 0,
          "factory=%d gates=%d/%d/%d unmap=%d slot=%d tag=%08lx error=%u", f, g1, g2, g3, un, valid, r.tag, e);
}

} // namespace

// A thread that only computes: it counts in the word just below its stack top and
// makes no system call, so the kernel sees it only when the tick preempts it. The
// moved entry notes the stack it was given and counts there.
extern "C" char const spin_entry[], spin_entry_end[], spin_moved_entry[];
extern "C" Mword volatile spin_moved_sp;
asm(".text\n"
    ".arm\n"
    ".global spin_entry, spin_entry_end, spin_moved_entry\n"
    "spin_entry:\n"
    "  ldr r1, [sp, #-4]\n"
    "  add r1, r1, #1\n"
    "  str r1, [sp, #-4]\n"
    "  b spin_entry\n"
    "spin_entry_end:\n"
    "spin_moved_entry:\n"
    "  ldr r0, =spin_moved_sp\n"
    "  str sp, [r0]\n"
    "  b spin_entry\n"
    ".ltorg\n");
Mword volatile spin_moved_sp;

namespace {

Mword volatile &spin_count(Stack &s) { return reinterpret_cast<Mword volatile *>(s.top())[-1]; }

// Starts a spinning thread and lets it run into the tick a few times.
int start_spinner(unsigned slot, unsigned utcb_index, Stack &stack)
{
  int s = start_local(slot, utcb_index, reinterpret_cast<void (*)()>(const_cast<char *>(spin_entry)), stack);
  sleep_us(30000);
  return s;
}

// ex_regs on a thread that the tick preempted: the registers it reports and the ones
// it sets are those of the interrupted user code.
void case_ex_regs_running()
{
  qb_utcb_t *u = utcb();
  int s = start_spinner(Slot_spin_moved, 8, spin_stacks[0]);
  Mword before = spin_count(spin_stacks[0]);
  int e = thread_ex_regs(sel(Slot_spin_moved), reinterpret_cast<Mword>(spin_moved_entry),
                         reinterpret_cast<Mword>(spin_stacks[1].top()));
  Mword prev_ip = u->mr[1], prev_sp = u->mr[2];
  sleep_us(30000);
  bool ip_in_loop = prev_ip >= reinterpret_cast<Mword>(spin_entry) && prev_ip < reinterpret_cast<Mword>(spin_entry_end);
  verdict("ex_regs running thread",
          s == 0 && before > 0 && e == 0 && ip_in_loop
              && prev_sp == reinterpret_cast<Mword>(spin_stacks[0].top())
              && spin_moved_sp == reinterpret_cast<Mword>(spin_stacks[1].top()) && spin_count(spin_stacks[1]) > 0,
          "start=%d count=%lu ex_regs=%d prev ip=%08lx (loop %p) prev sp=%08lx (%p) new sp seen=%08lx "
          "count there=%lu",
          s, before, e, prev_ip, spin_entry, prev_sp, spin_stacks[0].top(), spin_moved_sp,
          spin_count(spin_stacks[1]));
}

// Deleting the last capability of a thread that the tick preempted stops it.
void case_delete_running()
{
  int s = start_spinner(Slot_spin_deleted, 9, spin_stacks[2]);
  Mword before = spin_count(spin_stacks[2]);
  int un = task_unmap(Own_task, qb_fpage_obj(sel(Slot_spin_deleted), 0, QB_CAP_RIGHTS_RWS | QB_CAP_RIGHT_D),
                      0xc0000000u);
  sleep_us(10000);
  Mword stopped_at = spin_count(spin_stacks[2]);
  sleep_us(30000);
  Mword later = spin_count(spin_stacks[2]);
  verdict("delete running thread", s == 0 && before > 0 && un == 0 && later == stopped_at,
          "start=%d count=%lu unmap=%d count after=%lu then=%lu", s, before, un, stopped_at, later);
}

// Calls this program's first thread twice; each call gives up after a short receive
// timeout, as the bad replies below never answer it.
[[noreturn]] void twice_caller()
{
  for (unsigned i = 0; i < 2; ++i)
    call(Own_thread, tag(Msg_label, 0), 0, timeouts(QB_TIMEOUT_NEVER, qb_timeout_from_us(20000)));
  sleep_forever();
}

// An invocation with neither a send nor a receive phase fails with "not existent",
// through a thread capability (the open-wait bit alone) and as a reply to a waiting
// caller (the reply bit without the send bit).
void case_no_phase()
{
  Result r = invoke(0, Own_thread | QB_OP_OPEN_WAIT);
  unsigned e1 = error_of(r);
  bool own_ok = r.tag == QB_MSG_TAG_ERROR && e1 == QB_IPC_ENOT_EXISTENT;

  int s = start_local(Slot_caller, 10, twice_caller, caller_stack);
  Mword const reply_ops[] = { QB_OP_REPLY, QB_OP_REPLY | QB_OP_OPEN_WAIT };
  bool replies_ok = true;
  Mword seen_tag = 0, seen_error = 0;
  for (Mword op : reply_ops)
    {
      Result w = wait(Bounded);
      Result b = invoke(0, QB_INVALID_CAP | op);
      if (w.failed() || b.tag != QB_MSG_TAG_ERROR || error_of(b) != QB_IPC_ENOT_EXISTENT)
        {
          replies_ok = false;
          seen_tag = b.tag;
          seen_error = error_of(b);
        }
    }
  verdict("no phase", own_ok && s == 0 && replies_ok, "open wait bit: tag=%08lx error=%u start=%d reply: tag=%08lx error=%lu",
          r.tag, e1, s, seen_tag, seen_error);
}

Mword volatile mutual_a_got;

// Two threads that handle each other's exceptions: b faults, a takes b's exception
// and, instead of answering it, faults itself, so that a's exception message meets
// b waiting for the answer to its own.
[[noreturn]] void mutual_a()
{
  Result r = wait(Bounded);
  mutual_a_got = !r.failed() && r.proto() == QB_PROTO_EXCEPTION ? 1 : 2;
  asm volatile(".word 0xe7f000f0" ::: "memory");   // udf #0
  sleep_forever();
}

[[noreturn]] void mutual_b()
{
  asm volatile(".word 0xe7f000f0" ::: "memory");   // udf #0
  sleep_forever();
}

void case_mutual_exception_handlers()
{
  Mword a = sel(Slot_mutual_a), b = sel(Slot_mutual_b);
  int r = create_thread(Root_factory, a);
  if (r >= 0)
    r = create_thread(Root_factory, b);
  if (r >= 0)
    r = thread_control(a, Own_thread, b, Own_task, utcb_at(11));
  if (r >= 0)
    r = thread_control(b, Own_thread, a, Own_task, utcb_at(12));
  if (r >= 0)
    r = thread_ex_regs(a, reinterpret_cast<Mword>(&mutual_a), reinterpret_cast<Mword>(mutual_stacks[0].top()));
  sleep_us(10000);
  if (r >= 0)
    r = thread_ex_regs(b, reinterpret_cast<Mword>(&mutual_b), reinterpret_cast<Mword>(mutual_stacks[1].top()));
  sleep_us(30000);
  // The kernel still answers; the pair goes. Their exceptions go to the sleeper
  // first: this program is the root pager, and an exception of its task with no
  // handler left would stop the system.
  int c = thread_control(a, QB_INVALID_CAP, sel(Slot_sleeper), QB_INVALID_CAP, 0);
  if (c >= 0)
    c = thread_control(b, QB_INVALID_CAP, sel(Slot_sleeper), QB_INVALID_CAP, 0);
  int ua = task_unmap(Own_task, qb_fpage_obj(a, 0, QB_CAP_RIGHTS_RWS | QB_CAP_RIGHT_D), 0xc0000000u);
  int ub = task_unmap(Own_task, qb_fpage_obj(b, 0, QB_CAP_RIGHTS_RWS | QB_CAP_RIGHT_D), 0xc0000000u);
  verdict("mutual exception handlers", r >= 0 && mutual_a_got == 1 && c >= 0 && ua == 0 && ub == 0,
          "setup=%d a got=%lu control=%d unmap=%d/%d", r, mutual_a_got, c, ua, ub);
}

// A server that takes every message and never answers.
Mword volatile silent_got;

[[noreturn]] void silent_server()
{
  for (;;)
    if (!wait().failed())
      silent_got = silent_got + 1;
}

// Its client: the call goes the fast way and then waits for good.
Mword volatile fast_waiter_result;

[[noreturn]] void fast_waiter()
{
  Result r = call(sel(Slot_silent_server), tag(Msg_label, 0));
  fast_waiter_result = r.failed() ? 0x10000 | ipc_error() : 1;
  sleep_forever();
}

// ex_regs with the cancel flag on a thread waiting for the answer to a fast call: it
// is resumed by the general switch, its IPC ends "canceled" and it goes on after the
// call; the silent server is no longer its reply partner.
void case_cancel_fast_call()
{
  int a = start_local(Slot_silent_server, 13, silent_server, silent_stack);
  int b = start_local(Slot_fast_waiter, 14, fast_waiter, fast_waiter_stack);
  sleep_us(10000);
  Mword got = silent_got, before = fast_waiter_result;
  int e = thread_ex_regs(sel(Slot_fast_waiter), ~Mword(0), ~Mword(0), 0x10000);
  sleep_us(10000);
  Mword after = fast_waiter_result;
  verdict("cancel of a fast call",
          a == 0 && b == 0 && got == 1 && before == 0 && e == 0 && after == (0x10000 | QB_IPC_RECANCELED),
          "start=%d/%d received=%lu result before=%lx ex_regs=%d result=%lx", a, b, got, before, e, after);
}

// Runs in the child task and touches the first page, which nobody maps.
[[noreturn]] void null_faulter()
{
  Mword v;
  asm volatile("ldr %0, [%1]" : "=r"(v) : "r"(Mword(0x10)) : "memory");
  sleep_forever();
}

// A thread deleted after its pager answered "not resolved" but before it ran on: its
// kill must not be lost when its exception then goes to a handler that never
// receives (a spinning thread), or it stays blocked there for good and its memory
// never comes back.
void case_delete_unresolved_fault()
{
  qb_utcb_t *u = utcb();
  Mword factory = sel(Slot_thread_factory), child = sel(Slot_child_task);
  int f = create_factory(Root_factory, factory, Thread_factory_limit);
  int m = task_map(child, Own_task, qb_fpage_obj(sel(Slot_spin_moved), 0, QB_CAP_RIGHTS_RWS),
                   qb_map_item_ctl(sel(Child_slot_spinner), 0));
  int s = start_thread(factory, sel(Slot_faulter), child, utcb_at(3), sel(Child_slot_pager),
                       sel(Child_slot_spinner), null_faulter, faulter_stack.top());
  // Its code and stack come from here; the fault on the first page is answered with
  // a negative label: not resolved, it goes on as an exception. This thread runs
  // above it from then on, so the deletion comes before it runs again.
  qb_sched_param_t above{ 0, 1, 10, 0 };
  bool raised = !qb_msg_tag_has_error(qb_scheduler_run_thread(sel(Scheduler_slot), Own_thread, above));
  Result r = wait(Bounded);
  Mword at = u->mr[QB_PF_ADDR_WORD];
  while (!r.failed() && r.proto() == QB_PROTO_PAGE_FAULT && qb_pf_addr(at) >= 0x1000)
    {
      Mword addr = qb_pf_addr(at) & ~0xfffu;
      qb_map_item mi = qb_map_item_make(addr, 0, qb_fpage_mem(addr, 12, QB_FPAGE_RWX));
      u->mr[0] = mi.ctl;
      u->mr[1] = mi.fpage.raw;
      r = reply_and_wait(tag(0, 0, 1), Bounded);
      at = u->mr[QB_PF_ADDR_WORD];
    }
  bool fault = !r.failed() && r.proto() == QB_PROTO_PAGE_FAULT;
  if (fault)
    reply(tag(-1, 0, 0, QB_MSG_TAG_NO_SWITCH));
  int un = task_unmap(Own_task, qb_fpage_obj(sel(Slot_faulter), 0, QB_CAP_RIGHTS_RWS | QB_CAP_RIGHT_D),
                      0xc0000000u);
  int again = -QB_ENOMEM;
  for (unsigned i = 0; i < 20 && again == -QB_ENOMEM; ++i)
    {
      sleep_us(10000);
      again = create_thread(factory, sel(Slot_faulter_again));
    }
  verdict("delete thread with unresolved fault",
          f == 0 && m == 0 && s == 0 && raised && fault && un == 0 && again == 0,
          "factory=%d map=%d start=%d priority=%d tag=%08lx error=%u fault at %08lx unmap=%d second thread=%d",
          f, m, s, raised, r.tag, error_of(r), at, un, again);
}

} // namespace

// A thread whose task is deleted while its page fault waits here: it faults again
// with its task's capabilities gone, pager included, and ends quietly (the kernel's
// invalid-pager warning is for a live task's mistake, not for a program being killed).
void case_fault_in_deleted_task()
{
  Mword task = sel(Slot_dying_task), thread = sel(Slot_dying_thread);
  int t = create_task(Root_factory, task, qb_fpage_mem(Utcb_area, 12, QB_FPAGE_RW));
  int m = task_map(task, Own_task, qb_fpage_obj(Own_thread, 0, QB_CAP_RIGHTS_RWS),
                   qb_map_item_ctl(sel(Child_slot_pager), 0));
  int s = start_thread(Root_factory, thread, task, utcb_at(0), sel(Child_slot_pager), sel(Child_slot_pager),
                       no_pager_thread, dying_stack.top());
  Result r = wait(Bounded);
  bool fault = !r.failed() && r.proto() == QB_PROTO_PAGE_FAULT;
  int un = task_unmap(Own_task, qb_fpage_obj(task, 0, QB_CAP_RIGHTS_RWS | QB_CAP_RIGHT_D), 0xc0000000u);
  if (fault)
    reply(tag(0, 0));
  sleep_us(20000);
  r = send(thread, tag(Msg_label, 0), 0, Zero_send);
  unsigned e = error_of(r);
  verdict("fault in a deleted task", t == 0 && m == 0 && s == 0 && fault && un == 0 && e == QB_IPC_ENOT_EXISTENT,
          "task=%d map=%d start=%d fault=%d unmap=%d then tag=%08lx error=%u", t, m, s, fault, un, r.tag, e);
}

int main()
{
  print("ipc-test: start\n");
  int s = start_local(Slot_server, 1, echo_server, server_stack);
  if (s)
    print("ipc-test: server thread: FAIL %d\n", s);
  int k = task_add_ku_mem(Own_task, qb_fpage_mem(utcb_at(8), 12, QB_FPAGE_RW));
  if (k < 0)
    print("ipc-test: second UTCB page: FAIL %d\n", k);
  case_thread_call();
  case_fast_path();
  case_gate_call();
  case_timeouts();
  case_fast_gate_call();
  case_empty_slot();
  case_no_phase();
  case_unbound_thread();
  case_stress();
  case_sender_queue();
  case_exception();
  case_child_pager();
  case_invalid_pager();
  case_no_pager_at_all();
  case_cap_grant();
  case_delete_last_cap();
  case_ex_regs_running();
  case_delete_running();
  case_mutual_exception_handlers();
  case_cancel_fast_call();
  case_delete_unresolved_fault();
  case_fault_in_deleted_task();
  print("ipc-test: done\n");
  return 0;
}
