#include "fault_report.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include "app_start.h"
#include "backtrace_request.h"
#include "exception_signal_map.h"
#include "itas_server.h"
#include "posix/signal_numbers.h"
#include "protocol_table.h"
#include "qb/err.h"
#include "qb/exc_regs.h"
#include "region_map.h"
#include "remote_access.h"
#include "runtime.h"
#include "sys/dbg.h"
#include "sys/env.h"
#include "sys/invoke.h"

namespace Itas {

namespace {

Qb::Err const fatal(Qb::Err::Fatal, "tavo_itas");
Qb::Err const error(Qb::Err::Normal, "tavo_itas");

qb_msg_tag_t label_only(long l) { return qb_msg_tag(int(l), 0, 0, 0); }

// The application's memory as the runtime may touch it: a page is read only once the
// task's map has made it present, so that the runtime's own access never faults.
class Task_memory : public Tavo::Remote_memory, public Tavo::Stack_access
{
public:
  int fault_in(uint32_t addr) override { return present(addr & ~0xfffu) ? 0 : -QB_ENOMEM; }
  uint8_t byte(uint32_t addr) override { return *reinterpret_cast<uint8_t const volatile *>(uintptr_t(addr)); }

  bool region_end(uint32_t addr, uint32_t *last) override
  {
    auto const *n = task_region_map().rm_map().find_region(addr);
    if (!n)
      return false;
    *last = uint32_t(n->key.end);
    return true;
  }
  bool present(uint32_t page) override
  {
    auto const *n = task_region_map().rm_map().find_region(page);
    return n && n->handler.has_ds() && task_region_map().resolve_page_fault(page, 0) == 0;
  }
  uint32_t word(uint32_t addr) override { return *reinterpret_cast<uint32_t const volatile *>(uintptr_t(addr)); }
};

Task_memory memory;

Qb::Type_info const remote_access_type{ TAVO_PROTO_REMOTE_ACCESS, 0, nullptr, nullptr };
Qb::Type_info const handler_type{ QB_PROTO_EXCEPTION, 0, nullptr, nullptr };

class Remote_access_obj : public Served_object<Remote_access_obj>, Tavo::Remote_access_host
{
public:
  Remote_access_obj() : Served_object(&remote_access_type), _ra(memory, *this)
  {
    protocols().set(TAVO_PROTO_REMOTE_ACCESS, &Remote_access_obj::op);
  }

  qb_msg_tag_t op(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
  {
    Tavo::Remote_access_reply const r
      = _ra.dispatch(int(qb_msg_tag_label(tag)), u->mr, qb_msg_tag_words(tag), 2 * qb_msg_tag_items(tag));
    if (!r.send)
      return label_only(-QB_ENOREPLY);
    u->mr[0] = r.mr[0];
    u->mr[1] = r.mr[1];
    return qb_msg_tag(r.label, r.words, 0, 0);
  }

  void print(char const *line) override { fputs(line, stdout); }

  void exit(int value) override
  {
    fflush(stdout);
    fflush(stderr);
    ::exit(value);
  }

private:
  Tavo::Remote_access _ra;
};

Remote_access_obj remote_access;
qb_cap_sel_t remote_access_gate = QB_INVALID_CAP;

void print_lines(Qb::Err const &out, std::string const &text)
{
  size_t at = 0;
  while (at < text.size())
    {
      size_t const nl = text.find('\n', at);
      size_t const end = nl == std::string::npos ? text.size() : nl;
      out.printf("%.*s\n", int(end - at), text.c_str() + at);
      at = end + 1;
    }
}

// The registers, the status, the error word and the stack of an exception.
void register_report(Qb::Err const &out, Tavo::Exc_regs const &regs)
{
  print_lines(out, Tavo::register_lines(regs));
  out.printf("\n");
  print_lines(out, Tavo::cpsr_line(regs.cpsr));
  out.printf("err      = %#10lx  pfa      = %#10lx\n", (unsigned long)regs.err, (unsigned long)regs.pfa);
  out.printf("tpidruro = %#10lx  tpidrurw = %#10lx\n", (unsigned long)regs.tpidruro, (unsigned long)regs.tpidrurw);
  out.printf("\n");
  out.printf("Stack dump:\n");
  print_lines(out, Tavo::stack_dump(regs.sp, memory));
}

// The report of a fatal signal and the backtrace request; answers only when the
// task ends here.
void report(Tavo::Exc_regs const &regs, Tavo::Exception_signal const &sig)
{
  int const libc = Posix::signal_from_wire(int(sig.signo));
  fatal.printf("Fatal signal: %s (si_signo=%d, si_code=%d)\n", strsignal(libc ? libc : int(sig.signo)),
               int(sig.signo), sig.code);
  if (sig.signo == 4 || sig.signo == 7 || sig.signo == 8 || sig.signo == 11)
    fatal.printf("si_addr=%p\n", reinterpret_cast<void *>(uintptr_t(sig.addr)));
  if (Tavo::Aux const *aux = Tavo::aux())
    fatal.printf("Binary: '%s'\n", reinterpret_cast<char const *>(uintptr_t(aux->binary)));
  register_report(fatal, regs);
  fflush(stdout);
  fflush(stderr);
}

int request_backtrace(Tavo::Exc_regs const &regs)
{
  qb_cap_sel_t const dbg = Tavo::env()->dbg_events;
  Tavo::Backtrace_request req;
  if (int const e = req.build(regs, remote_access_gate, rm_gate()))
    return e;
  qb_utcb_t *u = qb_utcb();
  memcpy(u->mr, req.mr, sizeof req.mr);
  u->buf_desc = 0;
  u->br[0] = 0;
  // The service answers at once; one that does not must not stop the runtime.
  uint16_t const t = qb_timeout_from_us(2000000);
  qb_msg_tag_t const r
    = qb_invoke(qb_msg_tag(TAVO_PROTO_DBG_EVENTS, Tavo::Backtrace_request::Words, Tavo::Backtrace_request::Items, 0),
                (dbg & QB_CAP_MASK) | QB_OP_CALL, qb_timeout_pair(t, t));
  return Tavo::backtrace_request_result(qb_msg_tag_has_error(r) ? int(qb_utcb_error_code(u)) : 0,
                                        qb_msg_tag_label(r), qb_msg_tag_items(r));
}

class Fault_handler : public Served_object<Fault_handler>
{
public:
  Fault_handler() : Served_object(&handler_type)
  {
    protocols().set(QB_PROTO_PAGE_FAULT, &Fault_handler::op_page_fault);
    protocols().set(QB_PROTO_IO_PAGE_FAULT, &Fault_handler::op_io_fault);
    protocols().set(QB_PROTO_EXCEPTION, &Fault_handler::op_exception);
  }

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
      return label_only(-QB_EMSGTOOSHORT);
    Tavo::Exc_regs regs;
    memcpy(&regs, u->mr, sizeof regs);
    // Without the signal service there are no handlers and nothing pending.
    return default_exception(regs, tag, label, u);
  }

  qb_msg_tag_t default_action(Tavo::Exc_regs const &regs, Tavo::Exception_signal const &sig)
  {
    int const code = Tavo::Fatal_signal_exit_base + int(sig.signo);
    switch (Tavo::default_action(sig.signo))
      {
      case Tavo::Default_action::Ignore:
        return label_only(-QB_ENOREPLY);
      case Tavo::Default_action::Terminate:
        fflush(stdout);
        _exit(code);
      case Tavo::Default_action::Core:
        break;
      }
    report(regs, sig);
    // One request per task: while the service works off the first, it reads this task
    // through this loop and takes no further request; the task ends with that one.
    if (requested)
      return label_only(-QB_ENOREPLY);
    if (qb_cap_is_invalid(Tavo::env()->dbg_events))
      {
        fatal.printf("No backtrace service available!\n");
        fflush(stderr);
        _exit(code);
      }
    if (int const e = request_backtrace(regs))
      {
        fatal.printf("Backtrace at %lx could not be requested: %d\n", (unsigned long)Tavo::env()->dbg_events, e);
        fflush(stderr);
        _exit(code);
      }
    requested = true;
    // The thread stays blocked until the service ends the task.
    return label_only(-QB_ENOREPLY);
  }

private:
  bool requested = false;
};

Fault_handler handler;
qb_cap_sel_t handler_gate = QB_INVALID_CAP;

void register_objects(Server &srv)
{
  handler_gate = srv.registry()->register_obj(&handler);
  remote_access_gate = srv.registry()->register_obj(&remote_access);
}

qb_cap_sel_t thread_handler(qb_cap_sel_t, qb_addr_t) { return qb_cap_is_invalid(handler_gate) ? rm_gate() : handler_gate; }

} // namespace

qb_msg_tag_t fatal_signal(Tavo::Exc_regs const &regs, Tavo::Exception_signal const &sig)
{
  return handler.default_action(regs, sig);
}

qb_msg_tag_t default_exception(Tavo::Exc_regs const &regs, qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  Tavo::Exception_signal const sig = Tavo::Exception_signal_map::classify(regs);
  // An exception the map does not know is the region map's report.
  if (sig.kind != Tavo::Exception_signal::Signal)
    return task_region_map().op_exception(tag, label, u);
  return fatal_signal(regs, sig);
}

qb_msg_tag_t unhandled_exception(Tavo::Exc_regs const &regs)
{
  Tavo::Aux const *aux = Tavo::aux();
  print_lines(error, Tavo::unhandled_line(aux ? reinterpret_cast<char const *>(uintptr_t(aux->binary)) : "?", regs,
                                          aux ? uint32_t(aux->ldr_flags) : 0));
  register_report(error, regs);
  fflush(stdout);
  fflush(stderr);
  return label_only(-QB_ENOREPLY);
}

void install_fault_reports()
{
  start_services.register_objects = register_objects;
  start_services.thread_handler = thread_handler;
}

} // namespace Itas
