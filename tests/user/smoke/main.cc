// The user libraries' smoke test: a program on the C library, started by the kernel
// as the root task next to the root pager. Each case prints "smoke: <case>: ok" or
// "smoke: <case>: FAIL <what was seen>"; waits are bounded, so that a case that goes
// wrong reports and the next one still runs. The last case ends the program through
// the fatal message.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <initializer_list>
#include <new>
#include <typeinfo>
#include "ipc/server.h"
#include "posix/start.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/exceptions.h"
#include "sys/log_backend.h"
#include "sys/std_streams.h"
#include "sys/sys.h"
#include "threads.h"

namespace Smoke {

// The interface the smoke server speaks.
struct Iface
{
  static constexpr long Protocol = 0x7e00;
};

} // namespace Smoke

namespace {

using Tavo::Util::cap_alloc;

enum : qb_cap_sel_t { Pager = 0x4000 };
enum : qb_umword_t { Kalvo_map_kip = 0xffffffa0 };

constexpr qb_timeout_t Bounded = { (QB_TIMEOUT_NEVER << 16) | 0x4f42 };  // about 2 s

void verdict(char const *name, bool ok, char const *fmt, ...) __attribute__((format(printf, 3, 4)));

void verdict(char const *name, bool ok, char const *fmt, ...)
{
  if (ok)
    {
      printf("smoke: %s: ok\n", name);
      return;
    }
  printf("smoke: %s: FAIL ", name);
  va_list args;
  va_start(args, fmt);
  vprintf(fmt, args);
  va_end(args);
  printf("\n");
}

using Prog::Stack;
using Prog::Thread;
using Prog::new_semaphore;
using Prog::run_thread;
using Prog::sem_up;

Thread create_thread() { return Prog::create_thread(Pager); }
int sem_down(qb_cap_sel_t s) { return Prog::sem_down(s, Bounded); }

// Whether the own task holds a valid capability at cap (task operation 2).
bool cap_valid(qb_cap_sel_t cap)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_TASK_OP_CAP_VALID;
  u->mr[1] = cap & QB_CAP_MASK;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_TASK, 2, 0, 0), QB_BASE_TASK_CAP | QB_OP_CALL), u) > 0;
}

// ---- the server -------------------------------------------------------------

enum Op : qb_umword_t { Op_echo = 0, Op_not_found = 1, Op_hold = 2, Op_arm_timeout = 3, Op_timeout_state = 4 };

struct Fired : Qb::Ipc_svr::Timeout
{
  qb_uint64_t armed = 0;
  qb_uint64_t at = 0;
  unsigned count = 0;
  void expired() override
  {
    at = Qb::kip_clock_us();
    ++count;
  }
};

qb_cap_sel_t hold_sem = QB_INVALID_CAP;

class Smoke_obj : public Qb::Epiface_t<Smoke_obj, Smoke::Iface>
{
public:
  Fired timeout;

  qb_msg_tag_t op_dispatch(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
  {
    if (qb_msg_tag_words(tag) < 1)
      return qb_msg_tag(-QB_EMSGTOOSHORT, 0, 0, 0);
    switch (u->mr[0])
      {
      case Op_echo:
        u->mr[0] = u->mr[1] + 1;
        return qb_msg_tag(0, 1, 0, 0);
      case Op_not_found:
        Qb::throw_error(-QB_ENOENT, "smoke lookup");
      case Op_hold:
        // Sent without waiting for a reply: the server thread stays here until the
        // main thread lets it go, so that requests queue up behind.
        sem_down(hold_sem);
        return qb_msg_tag(-QB_ENOREPLY, 0, 0, 0);
      case Op_arm_timeout:
        timeout.armed = Qb::kip_clock_us();
        server_iface()->add_timeout(&timeout, timeout.armed + 50000);
        return qb_msg_tag(0, 0, 0, 0);
      case Op_timeout_state:
        u->mr[0] = timeout.count;
        u->mr[1] = qb_umword_t(timeout.at - timeout.armed);
        return qb_msg_tag(0, 2, 0, 0);
      default:
        return qb_msg_tag(-QB_ENOSYS, 0, 0, 0);
      }
  }
};

Qb::Counting_cap_alloc_iface server_caps;
Tavo::Util::Registry_server *server;
Smoke_obj obj;
Smoke_obj doomed;
Stack server_stack;
Stack client_stack;

void serve() { server->loop(); }

// A call on cap with words from w; answers the reply rule's result.
int call(qb_cap_sel_t cap, int proto, std::initializer_list<qb_umword_t> w)
{
  qb_utcb_t *u = qb_utcb();
  unsigned n = 0;
  for (qb_umword_t v : w)
    u->mr[n++] = v;
  return qb_reply_result(qb_invoke(qb_msg_tag(proto, n, 0, 0), (cap & QB_CAP_MASK) | QB_OP_CALL, Bounded), u);
}

volatile int client_result = 1;

void client()
{
  client_result = call(doomed.obj_cap(), Smoke::Iface::Protocol, { Op_echo, 1 });
  qb_sleep_forever();
}

// ---- cases --------------------------------------------------------------------

// The standard output is line-buffered: a line printed in pieces reaches the log
// whole, after text written to the log directly in between.
void case_printf()
{
  printf("smoke: printf: ");
  printf("o");
  char const direct[] = "smoke: written directly\n";
  Qb::log_write(QB_BASE_LOG_CAP, direct, sizeof(direct) - 1);
  printf("k\n");
}

void case_kip()
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Kalvo_map_kip;
  u->buf_desc = 0;
  u->br[0] = QB_RCV_BUF_MAP;
  u->br[1] = QB_FPAGE_WHOLE_SPACE | QB_FPAGE_RWX;
  int const r = qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_KALVO, 1, 0, 0), Pager | QB_OP_CALL, Bounded), u);
  u->br[0] = 0;
  qb_umword_t const addr = u->mr[0] & QB_FPAGE_ADDR_MASK;
  auto *kip = reinterpret_cast<Qb::Kip *>(addr);
  bool const ok = r >= 0 && addr && kip->magic == Qb::Kip::Magic;
  if (ok)
    Tavo::set_kip(kip);
  verdict("kip", ok, "result %d at %lx", r, static_cast<unsigned long>(addr));
}

void case_sleep()
{
  qb_uint64_t const t0 = Qb::kip_clock_us();
  qb_sleep(100);
  qb_uint64_t const d = Qb::kip_clock_us() - t0;
  verdict("sleep", d >= 99968 && d < 10000000, "slept %lu us", static_cast<unsigned long>(d));
}

void case_error_texts()
{
  Qb::std_out << "smoke: error texts: " << qb_error_text(-2) << ", " << qb_error_text(-2004) << ", "
              << qb_error_text(1) << ", " << qb_error_text(-3) << "\n";
  verdict("error texts", qb_error_text(-3) == nullptr, "-3 has a text");
}

void case_throw()
{
  char const *caught = "nothing";
  try
    {
      Qb::throw_error(-QB_ENOMEM, "smoke");
    }
  catch (Qb::Out_of_memory const &e)
    {
      caught = e.err_no() == -QB_ENOMEM && !strcmp(e.extra_str(), "smoke") ? "right" : "changed";
    }
  catch (Qb::Runtime_error const &)
    {
      caught = "Runtime_error";
    }
  verdict("throw", !strcmp(caught, "right"), "caught %s", caught);
}

void case_cap_alloc()
{
  qb_cap_sel_t const s = new_semaphore();
  auto &a = cap_alloc();
  a.take(s);
  bool const first = !a.release(s, QB_BASE_TASK_CAP) && cap_valid(s);
  bool const last = a.release(s, QB_BASE_TASK_CAP);
  bool const gone = !cap_valid(s);
  verdict("cap alloc", first && last && gone && a.count_of(s) == 0, "first %d last %d gone %d", first, last, gone);
}

struct Expect
{
  char const *what;
  int got;
  int want;
};

// One verdict for a table of results.
void check_all(char const *name, Expect const *cases, unsigned n)
{
  for (unsigned i = 0; i < n; ++i)
    if (cases[i].got != cases[i].want)
      {
        verdict(name, false, "%s: %d, not %d", cases[i].what, cases[i].got, cases[i].want);
        return;
      }
  verdict(name, true, "-");
}

void case_server()
{
  Tavo::Env *e = Tavo::env();
  hold_sem = new_semaphore();
  Thread t = create_thread();
  server = new Tavo::Util::Registry_server(t.cap, e->factory, &server_caps);
  qb_cap_sel_t const gate = server->registry()->register_obj(&obj);
  qb_cap_sel_t const doomed_gate = server->registry()->register_obj(&doomed);
  int const run = t.error < 0 ? t.error : run_thread(t, serve, server_stack.top());
  if (run < 0 || qb_cap_is_invalid(gate) || qb_cap_is_invalid(doomed_gate))
    {
      verdict("server", false, "thread %d, gates %lx %lx", run, static_cast<unsigned long>(gate),
              static_cast<unsigned long>(doomed_gate));
      return;
    }

  int const echo = call(gate, Smoke::Iface::Protocol, { Op_echo, 41 });
  verdict("server", echo == 0 && qb_utcb()->mr[0] == 42, "echo %d, %lu", echo,
          static_cast<unsigned long>(qb_utcb()->mr[0]));

  // Meta operation 1: the interface's protocol, then its name and length.
  int const m1 = call(gate, QB_PROTO_META, { 1, 0 });
  qb_utcb_t *u = qb_utcb();
  char name[64] = {};
  qb_umword_t const proto = u->mr[0], len = u->mr[1];
  if (m1 == 0 && len < sizeof(name))
    memcpy(name, &u->mr[2], len);
  printf("smoke: meta name: %s %lu\n", name, static_cast<unsigned long>(len));
  Expect const meta[] = {
    { "op 0", call(gate, QB_PROTO_META, { 0 }), 1 },
    { "op 1", m1, 0 },
    { "op 1 protocol", int(proto), int(Smoke::Iface::Protocol) },
    { "op 1 length", int(len), int(strlen(typeid(Smoke::Iface).name()) + 1) },
    { "op 2 own", call(gate, QB_PROTO_META, { 2, qb_umword_t(Smoke::Iface::Protocol) }), 1 },
    { "op 2 other", call(gate, QB_PROTO_META, { 2, TAVO_PROTO_NAMESPACE }), 0 },
  };
  check_all("meta", meta, sizeof(meta) / sizeof(meta[0]));

  Expect const errors[] = {
    { "thrown not found", call(gate, Smoke::Iface::Protocol, { Op_not_found }), -QB_ENOENT },
    { "other protocol", call(gate, TAVO_PROTO_NAMESPACE, { 0 }), -QB_EBADPROTO },
    { "meta without words", call(gate, QB_PROTO_META, {}), -QB_EMSGTOOSHORT },
    { "meta op 1 index 1", call(gate, QB_PROTO_META, { 1, 1 }), -QB_ERANGE },
    { "server thread itself", call(t.cap, Smoke::Iface::Protocol, { Op_echo, 0 }), -QB_EBADPROTO },
  };
  check_all("server errors", errors, sizeof(errors) / sizeof(errors[0]));

  // The server thread is held in a request sent without waiting; a client's request
  // queues behind it, its object goes, and the request reaches the null handler.
  u->mr[0] = Op_hold;
  qb_msg_tag_t const held = qb_invoke(qb_msg_tag(Smoke::Iface::Protocol, 1, 0, 0), (gate & QB_CAP_MASK) | QB_OP_SEND, Bounded);
  Thread c = create_thread();
  int crun = c.error < 0 ? c.error : run_thread(c, client, client_stack.top());
  // Above the main thread's priority, the client runs into its send at once.
  if (crun >= 0)
    crun = qb_reply_result(qb_scheduler_run_thread(QB_BASE_SCHEDULER_CAP, c.cap | QB_CAP_RIGHTS_RWS,
                                                   { 0xff000000, 1, 200, 0 }), u);
  qb_sleep(20);
  server->registry()->unregister_obj(&doomed);
  sem_up(hold_sem);
  for (unsigned i = 0; i < 100 && client_result == 1; ++i)
    qb_sleep(10);
  verdict("unregistered", !qb_msg_tag_has_error(held) && crun >= 0 && client_result == -QB_EBADPROTO,
          "held %lx, client %d, result %d", static_cast<unsigned long>(held.raw), crun, client_result);

  // The timeout fires once, and not before its 50 ms; polled, so that a slow host
  // only makes the case take longer.
  int const armed = call(gate, Smoke::Iface::Protocol, { Op_arm_timeout });
  int state = -1;
  unsigned long count = 0, after = 0;
  for (unsigned i = 0; i < 40 && armed == 0 && count == 0; ++i)
    {
      qb_sleep(50);
      state = call(gate, Smoke::Iface::Protocol, { Op_timeout_state });
      count = u->mr[0];
      after = u->mr[1];
    }
  qb_sleep(100);
  int const again = call(gate, Smoke::Iface::Protocol, { Op_timeout_state });
  unsigned long const count_again = u->mr[0];
  verdict("timeout", armed == 0 && state == 0 && again == 0 && count == 1 && count_again == 1 && after >= 50000,
          "armed %d state %d count %lu then %lu after %lu us", armed, state, count, count_again, after);
}

void case_fatal()
{
  char text[301];
  for (unsigned i = 0; i < 300; ++i)
    text[i] = char('a' + i % 26);
  text[300] = 0;
  printf("smoke: fatal: ");
  fflush(stdout);
  qb_enter_kdebug_text(text);
}

} // namespace

int main()
{
  printf("smoke: start\n");
  case_printf();
  case_kip();
  case_sleep();
  case_error_texts();
  case_throw();
  case_cap_alloc();
  case_server();
  case_fatal();
  printf("smoke: after the fatal message\n");
  return 0;
}
