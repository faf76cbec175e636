#include "object_pool.h"
#include "debug.h"
#include "errors.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace Vum {

namespace {
Dbg const svr(Dbg::Server);
Dbg const exc(Dbg::Exceptions);

// A fatal message straight to the kernel log, then exit 1.
[[noreturn]] void pool_fatal(char const *text)
{
  qb_utcb_t *u = qb_utcb();
  unsigned n = 0;
  while (text[n] && n < QB_VCON_WRITE_MAX)
    ++n;
  u->mr[0] = 0;
  u->mr[1] = n;
  __builtin_memcpy(&u->mr[2], text, n);
  qb_invoke(qb_msg_tag(QB_PROTO_LOG, 2 + qb_words_for(n), 0, 0), QB_BASE_LOG_CAP | QB_OP_SEND);
  terminate(1);
}
}

Object_pool &Object_pool::get()
{
  static Object_pool p;
  return p;
}

Object_pool::Object_pool() { _irq_ep.pool = this; }

bool Object_pool::cap_valid(qb_cap_sel_t sel)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 2;
  u->mr[1] = sel & ~1u;
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(QB_PROTO_TASK, 2, 0, 0), Own_task | QB_OP_CALL);
  return !qb_msg_tag_has_error(t) && qb_msg_tag_label(t) != 0;
}

void Object_pool::unmap_cap(qb_cap_sel_t sel, qb_umword_t flags)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 1;
  u->mr[1] = flags;
  u->mr[2] = (sel & QB_CAP_MASK) | 0x37;
  qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 0, 0), Own_task | QB_OP_CALL);
}

qb_cap_sel_t Object_pool::register_object(Server_object *o)
{
  qb_cap_sel_t sel = _caps.alloc();
  if (qb_cap_is_invalid(sel))
    throw Out_of_memory();
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_PROTO_IPC_GATE;
  u->mr[1] = 0x40001;
  u->mr[2] = qb_umword_t(uintptr_t(o));
  u->mr[3] = QB_MAP_ITEM_MAP;
  u->mr[4] = Thread | 0x37;
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(sel, 0);
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, 3, 1, 0), Factory | QB_OP_CALL);
  // A refused gate leaves the slot empty: the object must not pretend to be served.
  if (qb_msg_tag_has_error(t) || qb_msg_tag_label(t) < 0)
    {
      _caps.free(sel);
      throw Out_of_memory();
    }
  o->_registry = this;
  o->_gate = sel | 0x10;
  return sel;
}

qb_cap_sel_t Object_pool::register_client_object(Server_object *o, Server_object *after)
{
  after->link_after(o);
  qb_cap_sel_t sel = register_object(o);
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0;
  u->mr[1] = 1;
  qb_invoke(qb_msg_tag(QB_PROTO_KOBJECT, 2, 0, 0), sel | QB_OP_CALL);
  return sel;
}

bool Object_pool::init_deletion_irq()
{
  qb_cap_sel_t sel = _caps.alloc();
  if (qb_cap_is_invalid(sel))
    pool_fatal("Vum::Object_pool: Failed to allocate capability\n");
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = qb_umword_t(QB_PROTO_IRQ_SENDER);
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(sel, 0);
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, 1, 0, 0), Factory | QB_OP_CALL);
  if (qb_msg_tag_has_error(t) || qb_msg_tag_label(t) < 0)
    pool_fatal("Vum::Object_pool: Failed to create IRQ\n");
  u->mr[0] = 0x10;
  u->mr[1] = qb_umword_t(uintptr_t(&_irq_ep));
  u->mr[2] = QB_MAP_ITEM_MAP;
  u->mr[3] = Thread | 0x34;
  t = qb_invoke(qb_msg_tag(QB_PROTO_KOBJECT, 2, 1, 0), sel | QB_OP_CALL);
  if (qb_msg_tag_has_error(t) || qb_msg_tag_label(t) < 0)
    pool_fatal("Vum::Object_pool: Failed to bind IRQ\n");
  _irq = sel | 0x10;
  u->mr[0] = 5;
  u->mr[1] = QB_MAP_ITEM_MAP;
  u->mr[2] = sel | 0x37;
  t = qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 1, 1, 0), Thread | QB_OP_CALL);
  if (qb_msg_tag_has_error(t) || qb_msg_tag_label(t) < 0)
    pool_fatal("Vum::Object_pool: Failed to register deletion IRQ\n");
  return true;
}

void Object_pool::deletion_irq()
{
  Server_object **at = &_head._next;
  while (Server_object *o = *at)
    {
      if (qb_cap_is_invalid(o->_gate) || cap_valid(o->_gate))
        {
          at = &o->_next;
          continue;
        }
      delete o;           // unlinks it: *at is the next object now
    }
}

qb_msg_tag_t Object_pool::Irq_ep::dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *)
{
  pool->deletion_irq();
  return err_reply(-QB_ENOREPLY);
}

qb_msg_tag_t Object_pool::handle(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  svr.printf("tag=%lx (proto=%lx) obj=%lx", (unsigned long)tag.raw,
             (unsigned long)(qb_umword_t)qb_msg_tag_label(tag), (unsigned long)label);
  if (qb_msg_tag_label(tag) == QB_PROTO_EXCEPTION)
    {
      exc.printf("unhandled exception...\n");
      return err_reply(-QB_ENOREPLY);
    }
  qb_umword_t const obj = label & ~qb_umword_t(QB_LABEL_RIGHTS_MASK);
  if (!obj)
    {
      svr.cprintf(": invalid object\n");
      return err_reply(-QB_ENOENT);
    }
  if (obj == qb_umword_t(uintptr_t(&null_handler)))
    {
      svr.cprintf(": object is a Vum::Null_handler\n");
      return Null_handler::dispatch(tag, u);
    }
  Server_object *o = reinterpret_cast<Server_object *>(uintptr_t(obj));
  svr.cprintf(": object is a %s\n", o->type_name());
  try
    {
      qb_msg_tag_t r = o->dispatch(tag, label, u);
      svr.printf("reply = %ld\n", (long)qb_msg_tag_label(r));
      return r;
    }
  catch (Runtime_error const &e)
    {
      svr.printf("reply(exception) = %d\n", int(e.err_no()));
      return err_reply(e.err_no());
    }
}

void Object_pool::loop()
{
  qb_utcb_t *u = qb_utcb();
  qb_umword_t label = 0;
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(Rcv_cap, QB_RCV_BUF_LOCAL_ID);
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_INVALID_CAP | QB_OP_WAIT, qb_timeout_t{ 0x04000000 }, &label);
  for (;;)
    {
      qb_msg_tag_t r;
      if (qb_msg_tag_has_error(t))
        r = err_reply(-QB_ENOREPLY);
      else
        r = handle(t, label, u);
      u->buf_desc = 0;
      u->br[0] = qb_rcv_buffer_cap(Rcv_cap, QB_RCV_BUF_LOCAL_ID);
      if (qb_msg_tag_label(r) == -QB_ENOREPLY)
        t = qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_INVALID_CAP | QB_OP_WAIT, qb_timeout_t{ 0x04000000 }, &label);
      else
        t = qb_invoke(r, QB_INVALID_CAP | QB_OP_REPLY_AND_WAIT, qb_timeout_t{ 0x04000000 }, &label);
    }
}

} // namespace Vum
