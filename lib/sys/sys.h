#pragma once
// Kernel-call bindings every user program needs before it has anything else: the
// reply rule, sleeping, the texts of error numbers, the last word of a dying program
// and the scheduler's run_thread.
#include "sys/invoke.h"

// The capability slots the boot workload gives the first tasks (as selectors).
enum : qb_cap_sel_t
{
  QB_BASE_TASK_CAP = 0x1000,
  QB_BASE_FACTORY_CAP = 0x2000,
  QB_BASE_THREAD_CAP = 0x3000,
  QB_BASE_LOG_CAP = 0x5000,
  QB_BASE_ICU_CAP = 0x6000,
  QB_BASE_SCHEDULER_CAP = 0x7000,
  QB_BASE_DEBUGGER_CAP = 0xa000,
};

// The most text one console-protocol write carries.
enum : unsigned { QB_VCON_WRITE_MAX = 244 };

// A reply claiming this many typed items or more cannot fit the message registers.
enum : unsigned { QB_MSG_TAG_TOO_MANY_ITEMS = 0x800 };

// The result of a call by the reply rule: -2000 - the IPC error code for a failed
// IPC, a negative label as it is, -1001 for a reply claiming 32 or more typed items,
// otherwise the label (0 or more).
int qb_reply_result(qb_msg_tag_t tag, qb_utcb_t const *u);

// The receive timeout of a relative wait of us microseconds (see qb_timeout_from_us).
inline qb_timeout_t qb_sleep_timeout(qb_uint64_t us)
{ return qb_timeout_pair(0, qb_timeout_from_us(us)); }

// Blocks the calling thread for the given time; an IPC result other than the receive
// timeout is printed on the standard output ("qb_sleep(): IPC error %02x").
extern "C" void qb_sleep(qb_umword_t ms);
extern "C" void qb_usleep(qb_uint64_t us);
// The printer of that message: the C library's standard output where a program has
// one; programs without a C library give their own.
extern "C" void qb_sleep_report(unsigned error_code);

// The text of an error number, or null for a number inside a known range without a
// text of its own; numbers outside the ranges give "bad, unknown runtime error".
extern "C" char const *qb_error_text(int err);

// A receive-only IPC on the invalid selector, which no sender satisfies, with an
// infinite timeout, again and again.
extern "C" [[noreturn]] void qb_sleep_forever();

// Prints text (at most QB_VCON_WRITE_MAX bytes are sent) on the log capability and
// then raises an exception on the calling thread for good, so that its exception
// handler or the kernel debugger sees it.
extern "C" [[noreturn]] void qb_enter_kdebug_text(char const *text);

// Scheduling parameters of run_thread: a CPU set {offset word, map word}, priority and
// quantum (0: the default).
struct qb_sched_param_t
{
  qb_umword_t cpu_offset;
  qb_umword_t cpu_map;
  qb_umword_t prio;
  qb_umword_t quantum;
};

// Runs thread under the scheduler sched with p. The result is always a tag: the
// returned tag when the IPC failed (error flag set), a negative label in bits 16-31
// when refused, label -1001 for a reply with too many items, label -1003 without a
// call for an invalid thread, otherwise the reply tag.
qb_msg_tag_t qb_scheduler_run_thread(qb_cap_sel_t sched, qb_cap_sel_t thread,
                                     qb_sched_param_t const &p, qb_utcb_t *u = qb_utcb());

// Binds thread to task with its UTCB at utcb, paged and its exceptions handled by
// handler (a selector of that task). Answers the reply tag.
qb_msg_tag_t qb_thread_bind(qb_cap_sel_t thread, qb_cap_sel_t task, qb_cap_sel_t handler, qb_addr_t utcb,
                            qb_utcb_t *u = qb_utcb());

// A typed item in words at and at + 1 that maps the capability sel with all rights.
inline void qb_put_cap_item(qb_utcb_t *u, unsigned at, qb_cap_sel_t sel)
{
  u->mr[at] = qb_map_item_ctl(0, 0);
  u->mr[at + 1] = qb_fpage_obj(sel, 0, QB_CAP_RIGHTS_RWS).raw;
}

// Words needed for n bytes.
inline unsigned qb_words_for(unsigned bytes) { return (bytes + 3) / 4; }

namespace Qb {

// A capability selector with the checks callers ask of it.
class Cap
{
public:
  constexpr Cap(qb_cap_sel_t sel = QB_INVALID_CAP) : _sel(sel) {}
  constexpr qb_cap_sel_t cap() const { return _sel; }
  constexpr bool is_valid() const { return !(_sel & QB_CAP_INVALID_BIT); }
  constexpr explicit operator bool() const { return is_valid(); }
  constexpr qb_umword_t index() const { return _sel >> QB_CAP_SHIFT; }
  // The selector with the operation bits of a system call.
  constexpr qb_cap_sel_t with_ops(qb_umword_t ops) const { return (_sel & QB_CAP_MASK) | ops; }
  // An object flexpage of this capability with the given rights.
  constexpr qb_fpage_t fpage(unsigned rights = QB_CAP_RIGHTS_RWS) const
  { return qb_fpage_obj(_sel, 0, rights); }
  constexpr bool operator==(Cap const &o) const { return _sel == o._sel; }

private:
  qb_cap_sel_t _sel;
};

// A factory create being built in the calling thread's UTCB: a request still pending
// when the builder goes out of scope (an exception on the way included) is sent then.
class Factory_create_msg
{
public:
  Factory_create_msg(qb_cap_sel_t factory, qb_cap_sel_t target, int kind, qb_utcb_t *u = qb_utcb());
  ~Factory_create_msg();
  Factory_create_msg(Factory_create_msg const &) = delete;
  Factory_create_msg &operator=(Factory_create_msg const &) = delete;

  // Typed arguments: unsigned and signed words, a NUL-terminated string, a flexpage.
  bool put(qb_umword_t v);
  bool put_signed(qb_mword_t v);
  bool put(char const *s);
  bool put(qb_fpage_t f);
  // A map item (for example the thread a new gate is bound to).
  bool put_item(qb_cap_sel_t cap, unsigned rights);

  // Sends the request, clears the pending tag and answers the reply rule's result.
  int send();
  qb_msg_tag_t pending_tag() const { return _tag; }

private:
  bool put_arg(qb_umword_t type, void const *v, unsigned bytes);

  // The record: the slot that receives the new object, the pending tag (0: nothing
  // pending; its word and item counts say how far the message is built) and the
  // factory. The message itself lies in the UTCB.
  qb_cap_sel_t _target;
  qb_msg_tag_t _tag;
  qb_cap_sel_t _factory;
  qb_utcb_t *_u;
};

} // namespace Qb
