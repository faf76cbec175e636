#include "sys/sys.h"
#include "sys/log_backend.h"

namespace {

void copy_bytes(void *dst, void const *src, unsigned n)
{
  auto *d = static_cast<char *>(dst);
  auto const *s = static_cast<char const *>(src);
  while (n--)
    *d++ = *s++;
}

char const Unknown_error[] = "bad, unknown runtime error";

// The error texts by number; numbers inside a range without a row have no text.
struct Error_row
{
  int err;
  char const *text;
};

Error_row const Error_rows[] = {
  { 0, "OK" },
  { -1, "Operation not permitted" },
  { -2, "No such object found" },
  { -5, "I/O error" },
  { -11, "Try again" },
  { -12, "Insufficient memory" },
  { -13, "Access not permitted" },
  { -14, "Invalid memory address" },
  { -16, "Function busy" },
  { -17, "Object exists" },
  { -19, "No such device" },
  { -20, "Not a directory" },
  { -22, "Invalid argument" },
  { -34, "Argument out of range" },
  { -36, "Name too long" },
  { -38, "Invalid request" },
  { -39, "Invalid protocol" },
  { -99, "Address not available" },
  { -1000, "Do not reply" },
  { -1001, "Message too short" },
  { -1002, "Message too long" },
  { -1003, "Message is missing (an) argument(s)" },
  { -2000, "OK" },
  { -2002, "Send timeout" },
  { -2003, "Receive timeout" },
  { -2004, "Void capability invoked" },
  { -2006, "Send operation canceled" },
  { -2007, "Receive operation canceled" },
  { -2008, "Overflow during send operation" },
  { -2009, "Overflow during receive operation" },
  { -2010, "Send page-fault timeout (send phase)" },
  { -2011, "Send page-fault timeout (receive phase)" },
  { -2012, "Receive page-fault timeout (send phase)" },
  { -2013, "Receive page-fault timeout (receive phase)" },
  { -2014, "Send operation aborted" },
  { -2015, "Receive operation aborted" },
  { -2016, "Map operation failed (send phase)" },
  { -2017, "Map operation failed (receive phase)" },
};

} // namespace

int qb_reply_result(qb_msg_tag_t tag, qb_utcb_t const *u)
{
  if (qb_msg_tag_has_error(tag))
    return qb_ipc_error_result(qb_utcb_error_code(u));
  int const label = qb_msg_tag_label(tag);
  if (label < 0)
    return label;
  if (tag.raw & QB_MSG_TAG_TOO_MANY_ITEMS)
    return -QB_EMSGTOOSHORT;
  return label;
}

void qb_usleep(qb_uint64_t us)
{
  qb_utcb_t *u = qb_utcb();
  qb_msg_tag_t const t = qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_SEL_SLEEP, qb_sleep_timeout(us));
  if (qb_msg_tag_has_error(t) && qb_utcb_error_code(u) == QB_IPC_RETIMEOUT)
    return;
  qb_sleep_report(qb_utcb_error_code(u));
}

// Programs on the C library print it on the standard output instead.
[[gnu::weak]] void qb_sleep_report(unsigned code)
{
  char text[] = "qb_sleep(): IPC error xx\n";
  text[22] = "0123456789abcdef"[(code >> 4) & 0xf];
  text[23] = "0123456789abcdef"[code & 0xf];
  Qb::log_write(QB_BASE_LOG_CAP, text, sizeof(text) - 1);
}

void qb_sleep(qb_umword_t ms) { qb_usleep(qb_uint64_t(ms) * 1000); }

char const *qb_error_text(int err)
{
  bool const in_range = (err <= 0 && err >= -99) || (err <= -1000 && err >= -1003)
                        || (err <= -2000 && err >= -2030);
  if (!in_range)
    return Unknown_error;
  for (Error_row const &r : Error_rows)
    if (r.err == err)
      return r.text;
  return nullptr;
}

void qb_sleep_forever()
{
  for (;;)
    qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_SEL_SLEEP, qb_timeout_pair(0, 0));
}

void qb_enter_kdebug_text(char const *text)
{
  qb_utcb_t *u = qb_utcb();
  unsigned n = 0;
  while (n < QB_VCON_WRITE_MAX && text[n])
    ++n;
  u->mr[0] = QB_VCON_OP_WRITE;
  u->mr[1] = n;
  copy_bytes(&u->mr[2], text, n);
  qb_invoke(qb_msg_tag(QB_PROTO_LOG, 2 + qb_words_for(n), 0, QB_MSG_TAG_NO_SWITCH),
            QB_BASE_LOG_CAP | QB_OP_SEND);
  // An ex_regs on itself that raises an exception: the handler (or the debugger)
  // takes over; should the thread be resumed, it stops again.
  for (;;)
    {
      u->mr[0] = QB_THREAD_OP_EX_REGS | QB_EX_REGS_TRIGGER_EXCEPTION;
      u->mr[1] = ~0u;
      u->mr[2] = ~0u;
      qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 3, 0, 0), QB_INVALID_CAP | QB_OP_CALL);
    }
}

qb_msg_tag_t qb_scheduler_run_thread(qb_cap_sel_t sched, qb_cap_sel_t thread,
                                     qb_sched_param_t const &p, qb_utcb_t *u)
{
  if (qb_cap_is_invalid(thread))
    return qb_msg_tag(-QB_EMSGMISSARG, 0, 0, 0);
  u->mr[0] = QB_SCHED_OP_RUN_THREAD;
  u->mr[1] = p.cpu_offset;
  u->mr[2] = p.cpu_map;
  u->mr[3] = p.prio;
  u->mr[4] = p.quantum;
  // The item passes the selector's flag bits 4-7 and its low bits as the rights, with
  // the read right always: the kernel's scheduler only looks the thread up, but a
  // scheduler proxy of the root task receives it, and a capability without the read
  // right is not mapped at all.
  u->mr[5] = QB_MAP_ITEM_MAP | (thread & QB_MAP_ITEM_CAP_FLAGS_MASK);
  u->mr[6] = (thread & QB_CAP_MASK) | QB_FPAGE_OBJ | (thread & QB_FPAGE_RIGHTS_MASK) | QB_CAP_RIGHT_R;
  u->buf_desc = 0;
  u->br[0] = 0;
  qb_msg_tag_t const r = qb_invoke(qb_msg_tag(QB_PROTO_SCHEDULER, 5, 1, 0), (sched & QB_CAP_MASK) | QB_OP_CALL);
  if (qb_msg_tag_has_error(r))
    return r;
  if (qb_msg_tag_label(r) < 0)
    return qb_msg_tag(qb_msg_tag_label(r), 0, 0, 0);
  if (r.raw & QB_MSG_TAG_TOO_MANY_ITEMS)
    return qb_msg_tag(-QB_EMSGTOOSHORT, 0, 0, 0);
  return r;
}

qb_msg_tag_t qb_thread_bind(qb_cap_sel_t thread, qb_cap_sel_t task, qb_cap_sel_t handler, qb_addr_t utcb,
                            qb_utcb_t *u)
{
  u->mr[0] = QB_THREAD_OP_CONTROL | QB_THREAD_CTL_SET_PAGER | QB_THREAD_CTL_SET_EXC_HANDLER
             | QB_THREAD_CTL_BIND_TASK;
  u->mr[1] = handler;
  u->mr[2] = handler;
  u->mr[3] = 0;
  u->mr[4] = 0;
  u->mr[5] = utcb;
  u->mr[6] = QB_MAP_ITEM_MAP;
  u->mr[7] = qb_fpage_obj(task, 0, QB_CAP_RIGHTS_RWS).raw;
  return qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 6, 1, 0), (thread & QB_CAP_MASK) | QB_OP_CALL);
}

namespace Qb {

Factory_create_msg::Factory_create_msg(qb_cap_sel_t factory, qb_cap_sel_t target, int kind, qb_utcb_t *u)
  : _target(target), _tag(qb_msg_tag(QB_PROTO_FACTORY, 1, 0, 0)), _factory(factory), _u(u)
{
  u->mr[0] = qb_umword_t(kind);
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(target, 0);
}

Factory_create_msg::~Factory_create_msg()
{
  if (_tag.raw)
    qb_invoke(_tag, (_factory & QB_CAP_MASK) | QB_OP_CALL);
}

bool Factory_create_msg::put_arg(qb_umword_t type, void const *v, unsigned bytes)
{
  unsigned const w = qb_msg_tag_words(_tag);
  unsigned const need = 1 + qb_words_for(bytes);
  if (qb_msg_tag_items(_tag) || w + need > QB_MSG_DATA_WORDS)
    return false;
  _u->mr[w] = type;
  _u->mr[w + need - 1] = 0;
  copy_bytes(&_u->mr[w + 1], v, bytes);
  _tag = qb_msg_tag(QB_PROTO_FACTORY, w + need, 0, 0);
  return true;
}

bool Factory_create_msg::put(qb_umword_t v)
{ return put_arg(qb_factory_arg(4, QB_FACTORY_ARG_UNSIGNED), &v, 4); }

bool Factory_create_msg::put_signed(qb_mword_t v)
{ return put_arg(qb_factory_arg(4, QB_FACTORY_ARG_SIGNED), &v, 4); }

bool Factory_create_msg::put(char const *s)
{
  unsigned n = 0;
  while (s[n])
    ++n;
  return put_arg(qb_factory_arg(n + 1, QB_FACTORY_ARG_STRING), s, n + 1);
}

bool Factory_create_msg::put(qb_fpage_t f)
{ return put_arg(qb_factory_arg(4, QB_FACTORY_ARG_FPAGE), &f.raw, 4); }

bool Factory_create_msg::put_item(qb_cap_sel_t cap, unsigned rights)
{
  unsigned const w = qb_msg_tag_words(_tag);
  unsigned const i = qb_msg_tag_items(_tag);
  if (w + 2 * (i + 1) > QB_MSG_DATA_WORDS)
    return false;
  _u->mr[w + 2 * i] = qb_map_item_ctl(0, 0);
  _u->mr[w + 2 * i + 1] = qb_fpage_obj(cap, 0, rights).raw;
  _tag = qb_msg_tag(QB_PROTO_FACTORY, w, i + 1, 0);
  return true;
}

int Factory_create_msg::send()
{
  qb_msg_tag_t const t = _tag;
  _tag = qb_msg_tag_from_raw(0);
  return qb_reply_result(qb_invoke(t, (_factory & QB_CAP_MASK) | QB_OP_CALL), _u);
}

} // namespace Qb
