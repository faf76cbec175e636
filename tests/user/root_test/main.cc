// The root-task test program: started by the kernel as the root task, next to the
// real root pager. It runs in its own address space, whose every page comes from the
// root pager, and checks what a root task relies on: the root pager's requests and
// page faults, a second gate to it, the console both ways through the kernel log,
// an IRQ sender raised by typed input, a semaphore, the scheduler object, and
// platform control, which resets the board at the end.
//
// Each case prints one line, "root-test: <case>: ok" or "root-test: <case>: FAIL
// <what was seen>", and the program ends with "root-test: done". Waits are bounded,
// so that a case that goes wrong reports and the next one still runs.
#include "cstr.h"
#include "objects.h"
#include "print.h"
#include "sys.h"

using namespace Rt;

extern "C" void _start();

namespace {

constexpr Mword sel(unsigned slot) { return qb_cap_sel(slot); }

// The capabilities the boot workload gives the root task beyond the runtime's.
enum : Mword
{
  Pager = 4u << QB_CAP_SHIFT,        // gate to the root pager, label 0x40
  Icu = 6u << QB_CAP_SHIFT,          // interrupt controller with platform control
  Scheduler = 7u << QB_CAP_SHIFT,
};

enum : unsigned
{
  Slot_fault_thread = 0x10,
  Slot_sem,
  Slot_sem_waiter,
  Slot_prio_sem,
  Slot_low_thread,
  Slot_high_thread,
  Slot_irq,
  Slot_gate = 0x20,                // the second gate the root pager makes
};

constexpr Mword Utcb_area = 0xffff0000;
constexpr Mword utcb_at(unsigned i) { return Utcb_area + i * QB_UTCB_SIZE; }

// Addresses of the board and of this boot: RAM from 0x80000000, the kernel's image
// at its start, the root pager's at 0x81000000, the devices the kernel keeps.
enum : Mword
{
  Free_ram_page = 0x90000000,      // free RAM well clear of every image
  Kernel_image_page = 0x80001000,
  Kalvo_image_page = 0x81000000,
  Gic_page = 0x00a00000,
  Gic_cpu_page = 0x00a02000,
  Kernel_uart_page = 0x02020000,
  Watchdog_page = 0x020bc000,
  Uart2_page = 0x021e8000,         // a UART the kernel does not use
  Uart_uts = 0xb4,                 // test register: after reset the FIFOs are empty
  Uts_fifos_empty = 0x60,
};

enum : Mword
{
  Req_map_ram = 0x60,
  Req_map_iomem = 0x70,
  Req_map_free_page = 0x90,
  Req_map_kip = 0xa0,
  Req_prefix = 0xffffff00,
  Kip_magic = 0x4be66251,
  Kip_version = 0x4,
  Kip_root_ip = 0x18,              // low word of the root task's entry
  Kestal_version_byte = 0x87,
  Irq_label = 0x1230,
  Log_read = 1,
  Read_ran_empty = 0x80000000,
  Sched_run_thread = 1,
  Sched_idle_time = 2,
  Irq_op_trigger = 2,
  Irq_op_unmask = 4,
  Irq_sender_attach = 0x10,
  Icu_bind = 0,
  Pfc_suspend = 0,
  Pfc_shutdown = 1,
  Pfc_reboot = 1,
  Typed_key = 'k',
};

constexpr Mword Bounded = qb_timeout_pair(qb_timeout_from_us(2000000), qb_timeout_from_us(2000000)).raw;
constexpr Mword Key_wait = qb_timeout_pair(QB_TIMEOUT_NEVER, qb_timeout_from_us(20000000)).raw;
constexpr Mword Rcv_zero = qb_timeout_pair(QB_TIMEOUT_NEVER, QB_TIMEOUT_ZERO).raw;
constexpr Mword Rcv_50ms = qb_timeout_pair(QB_TIMEOUT_NEVER, qb_timeout_from_us(50000)).raw;

struct Stack
{
  alignas(8) unsigned char bytes[4096];
  void *top() { return bytes + sizeof(bytes); }
};

Stack fault_stack, waiter_stack, low_stack, high_stack;

volatile Mword waiter_woke;

// Sixteen pages of the image that nothing has touched before the page-fault case.
constexpr unsigned Fresh_pages = 16;
[[gnu::section(".fresh_pages")]] alignas(4096) volatile Mword fresh[Fresh_pages][1024];
// Read through its page of the image, not folded into the code.
Mword const volatile image_constant = 0xc0ffee11;

template<typename... Args>
void verdict(char const *name, bool ok, char const *fmt, Args... args)
{
  Rt::verdict("root-test", name, ok, fmt, args...);
}

unsigned error_of(Result r) { return r.failed() ? ipc_error() : 0; }

volatile Mword *word_at(Mword addr) { return reinterpret_cast<volatile Mword *>(addr); }

// A page of RAM is usable when what is written to it reads back.
bool page_works(Mword page)
{
  volatile Mword *p = word_at(page);
  p[0] = page ^ 0x5a5a5a5a;
  p[1023] = ~page;
  return p[0] == (page ^ 0x5a5a5a5a) && p[1023] == ~page;
}

int start_local(unsigned slot, unsigned utcb_index, void (*entry)(), Stack &stack)
{
  return start_thread(Root_factory, sel(slot), Own_task, utcb_at(utcb_index), Pager,
                      Own_thread, entry, stack.top());
}

// --- the root pager ------------------------------------------------------------------

// A root-pager request: its answer code and, when it mapped something, the flexpage
// as this task received it.
struct Map_answer
{
  int code;
  Mword addr;
  unsigned order;
  unsigned items;
};

Map_answer kalvo_request(Mword gate, Mword code, Mword word1)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Req_prefix | code;
  u->mr[1] = word1;
  // One memory buffer over the whole space: a mapping lands at the address it names.
  u->buf_desc = 0;
  u->br[0] = QB_RCV_BUF_MAP;
  u->br[1] = QB_FPAGE_WHOLE_SPACE | QB_FPAGE_RWX;
  Result r = call(gate, tag(QB_PROTO_KALVO, 2), 0, Bounded);
  u->br[0] = 0;
  Map_answer a{ result_code(r), 0, 0, 0 };
  if (a.code >= 0)
    {
      a.items = qb_msg_tag_items(qb_msg_tag_from_raw(r.tag));
      a.addr = u->mr[0] & QB_FPAGE_ADDR_MASK;
      a.order = (u->mr[0] & QB_FPAGE_ORDER_MASK) >> QB_FPAGE_ORDER_SHIFT;
    }
  return a;
}

Map_answer map_ram(Mword gate, Mword addr, unsigned order)
{ return kalvo_request(gate, Req_map_ram, qb_fpage_mem(addr, order, QB_FPAGE_RWX).raw); }

Map_answer map_free(Mword gate, unsigned order)
{ return kalvo_request(gate, Req_map_free_page, qb_fpage_mem(0, order, 0).raw); }

Map_answer map_io(Mword addr)
{ return kalvo_request(Pager, Req_map_iomem, qb_fpage_mem(addr, 12, QB_FPAGE_RW).raw); }

bool mapped(Map_answer a, Mword addr, unsigned order)
{ return a.code == 0 && a.items == 1 && a.addr == addr && a.order == order; }

void case_own_page_faults()
{
  // Fresh image pages: zero as the boot loader left them, then written and read.
  unsigned bad = Fresh_pages;
  for (unsigned i = 0; i < Fresh_pages; ++i)
    {
      if (fresh[i][0] != 0 || fresh[i][1023] != 0)
        {
          bad = i;
          break;
        }
      fresh[i][0] = i + 1;
      fresh[i][1023] = ~i;
    }
  for (unsigned i = 0; bad == Fresh_pages && i < Fresh_pages; ++i)
    if (fresh[i][0] != i + 1 || fresh[i][1023] != ~i)
      bad = i;
  verdict("own page faults", bad == Fresh_pages && image_constant == 0xc0ffee11,
          "page %u of %p reads wrong, constant %lx", bad, (void *)fresh, image_constant);
}

[[noreturn]] void kernel_toucher()
{
  (void)*word_at(Kernel_image_page);
  sleep_forever();
}

void case_refused_page_fault()
{
  // The root pager refuses a page of the kernel: the fault ends as an exception,
  // which goes to this thread, the toucher's exception handler.
  int s = start_local(Slot_fault_thread, 1, kernel_toucher, fault_stack);
  Result r = receive(sel(Slot_fault_thread), Bounded);
  verdict("refused page fault", s == 0 && !r.failed() && r.proto() == QB_PROTO_EXCEPTION,
          "start=%d tag=%08lx error=%u", s, r.tag, error_of(r));
}

void case_map_ram()
{
  Map_answer a = map_ram(Pager, Free_ram_page, 12);
  bool works = mapped(a, Free_ram_page, 12) && page_works(Free_ram_page);
  // Asking again for a page it holds answers the same mapping.
  Map_answer again = map_ram(Pager, Free_ram_page, 12);
  verdict("map ram", works && mapped(again, Free_ram_page, 12),
          "code=%d items=%u addr=%lx order=%u again=%d", a.code, a.items, a.addr, a.order, again.code);
}

struct Refusal
{
  char const *what;
  Mword addr;
  unsigned order;
  int want;
};

// One verdict for a table of requests that must each be refused as the table says.
template<typename Ask>
void check_refusals(char const *name, Refusal const *cases, unsigned n, Ask ask)
{
  for (unsigned i = 0; i < n; ++i)
    {
      int got = ask(cases[i]);
      if (got != cases[i].want)
        {
          verdict(name, false, "%s: %d, not %d", cases[i].what, got, cases[i].want);
          return;
        }
    }
  verdict(name, true, "-");
}

void case_map_ram_refused()
{
  static Refusal const cases[] = {
    { "kernel image", Kernel_image_page, 12, -QB_ENOMEM },
    { "root pager image", Kalvo_image_page, 12, -QB_ENOMEM },
    { "order 13 at a 4 KiB boundary", Free_ram_page + 0x1000, 13, -QB_EINVAL },
    { "order 11", Free_ram_page + 0x2000, 11, -QB_EINVAL },
  };
  check_refusals("map ram refused", cases, sizeof(cases) / sizeof(cases[0]),
                 [](Refusal const &c) { return map_ram(Pager, c.addr, c.order).code; });
}

void case_free_pages()
{
  Map_answer a = map_free(Pager, 12);
  Map_answer b = map_free(Pager, 12);
  Map_answer big = map_free(Pager, 16);
  bool ok = a.code == 0 && a.order == 12 && b.code == 0 && b.order == 12 && a.addr != b.addr
            && big.code == 0 && big.order == 16 && (big.addr & 0xffff) == 0
            && page_works(a.addr) && page_works(b.addr) && page_works(big.addr + 0xf000);
  verdict("free pages", ok, "a=%d@%lx/%u b=%d@%lx/%u big=%d@%lx/%u", a.code, a.addr, a.order,
          b.code, b.addr, b.order, big.code, big.addr, big.order);

  // The board has 512 MiB: no free block of 1 GiB; below a page is no size at all.
  Map_answer huge = map_free(Pager, 30);
  Map_answer tiny = map_free(Pager, 11);
  verdict("free page refused", huge.code == -QB_ENOMEM && tiny.code == -QB_EINVAL,
          "order 30: %d, order 11: %d", huge.code, tiny.code);
}

void case_iomem()
{
  Map_answer a = map_io(Uart2_page);
  Mword uts = mapped(a, Uart2_page, 12) ? *word_at(Uart2_page + Uart_uts) : 0;
  verdict("iomem", mapped(a, Uart2_page, 12) && (uts & Uts_fifos_empty) == Uts_fifos_empty,
          "code=%d addr=%lx order=%u uts=%lx", a.code, a.addr, a.order, uts);

  static Refusal const cases[] = {
    { "GIC distributor", Gic_page, 12, -QB_ENOMEM },
    { "GIC CPU interface", Gic_cpu_page, 12, -QB_ENOMEM },
    { "kernel UART", Kernel_uart_page, 12, -QB_ENOMEM },
    { "watchdog", Watchdog_page, 12, -QB_ENOMEM },
    { "RAM", Free_ram_page + 0x3000, 12, -QB_ENOMEM },
  };
  check_refusals("iomem refused", cases, sizeof(cases) / sizeof(cases[0]),
                 [](Refusal const &c) { return map_io(c.addr).code; });
}

void case_kip()
{
  Map_answer a = kalvo_request(Pager, Req_map_kip, 0);
  bool ok = a.code == 0 && a.items == 1 && a.order == 12;
  Mword magic = ok ? *word_at(a.addr) : 0;
  Mword version = ok ? *word_at(a.addr + Kip_version) : 0;
  Mword root_ip = ok ? *word_at(a.addr + Kip_root_ip) : 0;
  verdict("kip",
          ok && magic == Kip_magic && (version >> 24) == Kestal_version_byte
            && root_ip == reinterpret_cast<Mword>(&_start),
          "code=%d addr=%lx order=%u magic=%lx version=%lx root entry=%lx", a.code, a.addr, a.order,
          magic, version, root_ip);
}

void case_second_gate()
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Mword(QB_PROTO_KALVO);
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(sel(Slot_gate), 0);
  Result r = call(Pager, tag(QB_PROTO_FACTORY, 1), 0, Bounded);
  u->br[0] = 0;
  int made = result_code(r);
  int there = task_cap_valid(Own_task, sel(Slot_gate));

  // The new gate is another client: a page of this one's is refused through it, a
  // free page granted, and the first gate still gets its own page.
  Map_answer other = map_ram(sel(Slot_gate), Free_ram_page, 12);
  Map_answer fresh_page = map_free(sel(Slot_gate), 12);
  Map_answer own = map_ram(Pager, Free_ram_page, 12);
  verdict("second gate",
          made == 0 && there == 1 && other.code == -QB_ENOMEM && fresh_page.code == 0
            && page_works(fresh_page.addr) && own.code == 0,
          "create=%d valid=%d foreign page=%d free page=%d own page=%d", made, there, other.code,
          fresh_page.code, own.code);

  u->mr[0] = Mword(QB_PROTO_IRQ_SENDER);
  int wrong = result_code(call(Pager, tag(QB_PROTO_FACTORY, 1), 0, Bounded));
  verdict("gate of another protocol refused", wrong == -QB_ENODEV, "answer %d", wrong);
}

// --- console --------------------------------------------------------------------------

void case_long_write()
{
  // Longer than one log message: the scenario checks that it arrives whole.
  char text[301];
  for (unsigned i = 0; i < 300; ++i)
    text[i] = char('a' + i % 26);
  text[300] = 0;
  print("root-test: long write: %s\n", text);
}

// Reads what the kernel log has; the count of characters, or -1 when the call failed.
int read_keys(char *buf, unsigned max)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Log_read | (max << 16);
  Result r = call(Log, tag(QB_PROTO_LOG, 1), 0, Bounded);
  if (result_code(r) < 0)
    return -1;
  unsigned n = u->mr[0] & ~Mword(Read_ran_empty);
  if (n > max)
    return -1;
  memcpy(buf, &u->mr[1], n);
  return int(n);
}

// --- objects from the factory ---------------------------------------------------------

int create(int kind, unsigned slot)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Mword(kind);
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(sel(slot), 0);
  Result r = call(Root_factory, tag(QB_PROTO_FACTORY, 1), 0, Bounded);
  u->br[0] = 0;
  return result_code(r);
}

void put_cap(qb_utcb_t *u, unsigned at, Mword cap)
{
  u->mr[at] = qb_map_item_ctl(0, 0);
  u->mr[at + 1] = qb_fpage_obj(cap, 0, QB_CAP_RIGHTS_RWS).raw;
}

void case_key_irq()
{
  qb_utcb_t *u = utcb();
  int made = create(QB_PROTO_IRQ_SENDER, Slot_irq);

  u->mr[0] = Irq_sender_attach;
  u->mr[1] = Irq_label;
  put_cap(u, 2, Own_thread);
  int attached = result_code(call(sel(Slot_irq), tag(QB_PROTO_KOBJECT, 2, 1), 0, Bounded));

  u->mr[0] = Icu_bind;
  u->mr[1] = 0;
  put_cap(u, 2, sel(Slot_irq));
  int bound = result_code(call(Log, tag(QB_PROTO_ICU, 2, 1), 0, Bounded));

  u->mr[0] = Irq_op_unmask;
  send(sel(Slot_irq), tag(QB_PROTO_IRQ, 1));

  // The key is typed either way, so that the read after this case has one.
  print("root-test: type a key\n");
  if (made || attached || bound)
    {
      verdict("key irq", false, "create=%d attach=%d bind=%d", made, attached, bound);
      return;
    }
  Result r = receive(sel(Slot_irq), Key_wait);
  verdict("key irq", !r.failed() && r.label == Irq_label, "tag=%08lx error=%u label=%lx",
          r.tag, error_of(r), r.label);
}

void case_key_read()
{
  // The key that raised the interrupt waits in the log's input ring.
  char keys[8] = {};
  int n = 0;
  for (unsigned tries = 0; n == 0 && tries < 200; ++tries)
    {
      n = read_keys(keys, sizeof(keys));
      if (n == 0)
        sleep_us(10000);
    }
  verdict("key read", n == 1 && keys[0] == Typed_key, "count=%d first=%02x", n, unsigned(keys[0]) & 0xff);
}

bool idle_time(uint64_t *t);

Result sem_down(Mword to)
{
  utcb()->mr[0] = 0;
  return call(sel(Slot_sem), tag(QB_PROTO_SEMAPHORE, 1), 0, to);
}

[[noreturn]] void sem_waiter()
{
  Result r = sem_down(0);
  waiter_woke = r.failed() ? 2 : 1;
  sleep_forever();
}

void case_semaphore()
{
  int made = create(QB_PROTO_SEMAPHORE, Slot_sem);
  // Up is the IRQ trigger, a send that nobody answers.
  utcb()->mr[0] = Irq_op_trigger;
  Result u1 = send(sel(Slot_sem), tag(QB_PROTO_IRQ, 1), 0, Bounded);
  utcb()->mr[0] = Irq_op_trigger;
  Result u2 = send(sel(Slot_sem), tag(QB_PROTO_IRQ, 1), 0, Bounded);
  Result d1 = sem_down(Rcv_zero);
  Result d2 = sem_down(Rcv_zero);
  Result d3 = sem_down(Rcv_zero);
  verdict("semaphore count", made == 0 && !u1.failed() && !u2.failed() && !d1.failed() && !d2.failed()
                               && d3.failed() && ipc_error() == QB_IPC_RETIMEOUT,
          "create=%d ups %08lx %08lx downs %08lx %08lx %08lx", made, u1.tag, u2.tag, d1.tag, d2.tag, d3.tag);

  // The wait is real: the CPU idles through it.
  uint64_t idle_before = 0, idle_after = 0;
  bool idle_read = idle_time(&idle_before);
  Result d4 = sem_down(Rcv_50ms);
  unsigned e4 = error_of(d4);
  idle_read = idle_time(&idle_after) && idle_read;
  Mword waited = Mword(idle_after - idle_before);
  // How much of the wait the idle thread gets depends on the host running QEMU: it
  // only has to grow.
  verdict("semaphore timeout", d4.failed() && e4 == QB_IPC_RETIMEOUT && idle_read && waited > 0,
          "tag=%08lx error=%u idle read %d, idle for %lu us", d4.tag, e4, idle_read, waited);

  int s = start_local(Slot_sem_waiter, 2, sem_waiter, waiter_stack);
  sleep_us(20000);
  Mword before = waiter_woke;
  utcb()->mr[0] = Irq_op_trigger;
  send(sel(Slot_sem), tag(QB_PROTO_IRQ, 1), 0, Bounded);
  sleep_us(20000);
  verdict("semaphore wakes waiter", s == 0 && before == 0 && waiter_woke == 1,
          "start=%d before up=%lu after=%lu", s, before, waiter_woke);
}

// --- scheduler ------------------------------------------------------------------------

int run_thread(Mword thread, Mword prio)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Sched_run_thread;
  u->mr[1] = 0;       // CPU set: granularity 0, offset 0
  u->mr[2] = 1;       // CPU 0
  u->mr[3] = prio;
  u->mr[4] = 0;       // the default quantum
  put_cap(u, 5, thread);
  return result_code(call(Scheduler, tag(QB_PROTO_SCHEDULER, 5, 1), 0, Bounded));
}

// Two threads wait on one semaphore; the one raised above the other takes the unit
// although it came second.
volatile Mword first_woken;

[[noreturn]] void prio_waiter(Mword id)
{
  // Long enough for the raise to take effect before the wait begins: the waiters
  // are queued by the priority they have when they come.
  sleep_us(20000);
  utcb()->mr[0] = 0;
  call(sel(Slot_prio_sem), tag(QB_PROTO_SEMAPHORE, 1), 0, 0);
  if (!first_woken)
    first_woken = id;
  sleep_forever();
}

[[noreturn]] void low_waiter() { prio_waiter(1); }
[[noreturn]] void high_waiter() { prio_waiter(2); }

void case_run_thread()
{
  int made = create(QB_PROTO_SEMAPHORE, Slot_prio_sem);
  int low = start_local(Slot_low_thread, 3, low_waiter, low_stack);
  sleep_us(10000);
  int high = start_local(Slot_high_thread, 4, high_waiter, high_stack);
  int r = run_thread(sel(Slot_high_thread), 100);
  sleep_us(50000);
  utcb()->mr[0] = Irq_op_trigger;
  send(sel(Slot_prio_sem), tag(QB_PROTO_IRQ, 1), 0, Bounded);
  sleep_us(10000);
  verdict("run thread", made == 0 && low == 0 && high == 0 && r == 0 && first_woken == 2,
          "create=%d start=%d,%d run=%d first woken=%lu", made, low, high, r, first_woken);

  int zero = run_thread(sel(Slot_high_thread), 0);
  int not_thread = run_thread(Log, 10);
  verdict("run thread refused", zero == -QB_EINVAL && not_thread == -QB_EINVAL,
          "priority 0: %d, not a thread: %d", zero, not_thread);
}

bool idle_time(uint64_t *t)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = Sched_idle_time;
  u->mr[1] = 0;
  u->mr[2] = 1;
  Result r = call(Scheduler, tag(QB_PROTO_SCHEDULER, 3), 0, Bounded);
  if (result_code(r) < 0 || r.words() != 2)
    return false;
  *t = uint64_t(u->mr[0]) | (uint64_t(u->mr[1]) << 32);
  return true;
}

void case_idle_time()
{
  // Nothing else runs while this thread sleeps: the idle thread has the CPU.
  uint64_t a = 0, b = 0;
  bool ok_a = idle_time(&a);
  sleep_us(100000);
  bool ok_b = idle_time(&b);
  uint64_t d = b - a;
  verdict("idle time", ok_a && ok_b && d > 0 && d <= 5000000, "read %d %d, grew by %lu us",
          ok_a, ok_b, Mword(d));
}

// --- platform control -----------------------------------------------------------------

int platform_control(unsigned words, Mword op, Mword arg)
{
  qb_utcb_t *u = utcb();
  u->mr[0] = op;
  u->mr[1] = arg;
  u->mr[2] = 0;
  return result_code(call(Icu, tag(QB_PROTO_PLATFORM_CTL, words), 0, Bounded));
}

void case_platform_refusals()
{
  int three = platform_control(3, Pfc_shutdown, Pfc_reboot);
  int halt = platform_control(2, Pfc_shutdown, 0);
  int suspend = platform_control(2, Pfc_suspend, 0);
  verdict("platform control refused",
          three == -QB_EINVAL && halt == -QB_ENOSYS && suspend == -QB_EBUSY,
          "3 words: %d, word 1 = 0: %d, suspend: %d", three, halt, suspend);
}

} // namespace

int main()
{
  print("root-test: start\n");
  case_long_write();
  case_own_page_faults();
  case_refused_page_fault();
  case_map_ram();
  case_map_ram_refused();
  case_free_pages();
  case_iomem();
  case_kip();
  case_second_gate();
  case_semaphore();
  case_run_thread();
  case_idle_time();
  case_key_irq();
  case_key_read();
  case_platform_refusals();
  print("root-test: done\n");
  // Resets the board; QEMU ends. Should it come back, say so.
  int r = platform_control(2, Pfc_shutdown, Pfc_reboot);
  print("root-test: reboot: FAIL answered %d\n", r);
  return 0;
}
