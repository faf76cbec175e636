#include "foreign_server.h"

#include "ipc/server.h"
#include "qb/ops.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/exceptions.h"

namespace Tesk {

Foreign_server *foreign_server;

namespace {

Qb::Counting_cap_alloc_iface slot_iface;

// The unmap flags that delete the object behind a capability.
enum : qb_umword_t { Unmap_delete = 0xc0000000 };

qb_cap_sel_t own_factory()
{
  Tavo::Env const *e = Tavo::env();
  return e ? e->factory : QB_INVALID_CAP;
}

qb_cap_sel_t create(int kind)
{
  qb_cap_sel_t const slot = Tavo::Util::cap_alloc().alloc();
  if (qb_cap_is_invalid(slot))
    throw Qb::Runtime_error(-QB_ENOMEM);
  int const r = Qb::Factory_create_msg(own_factory(), slot, kind).send();
  if (r < 0)
    {
      Tavo::Util::cap_alloc().free(slot, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
      throw Qb::Runtime_error(r);
    }
  return slot;
}

} // namespace

void sem_up(qb_cap_sel_t sem)
{
  qb_invoke(qb_msg_tag(QB_PROTO_IRQ, 0, 0, 0), (sem & QB_CAP_MASK) | QB_OP_SEND,
            qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
}

void sem_down(qb_cap_sel_t sem)
{
  qb_utcb()->mr[0] = QB_SEMAPHORE_OP_DOWN;
  qb_invoke(qb_msg_tag(QB_PROTO_SEMAPHORE, 1, 0, 0), (sem & QB_CAP_MASK) | QB_OP_CALL);
}

template<typename F>
auto Foreign_registry::bracketed(F f)
{
  _server->park();
  try
    {
      auto r = f();
      _server->resume();
      return r;
    }
  catch (...)
    {
      _server->resume();
      throw;
    }
}

qb_cap_sel_t Foreign_registry::register_obj(Qb::Epiface *o, char const *service)
{ return bracketed([&] { return Object_registry::register_obj(o, service); }); }

qb_cap_sel_t Foreign_registry::register_obj(Qb::Epiface *o)
{ return bracketed([&] { return Object_registry::register_obj(o); }); }

qb_cap_sel_t Foreign_registry::register_irq_obj(Qb::Epiface *o)
{ return bracketed([&] { return Object_registry::register_irq_obj(o); }); }

qb_cap_sel_t Foreign_registry::register_obj(Qb::Epiface *o, qb_cap_sel_t gate)
{ return bracketed([&] { return Object_registry::register_obj(o, gate); }); }

void Foreign_registry::unregister_obj(Qb::Epiface *o, bool unmap)
{
  bracketed([&] {
    Object_registry::unregister_obj(o, unmap);
    return 0;
  });
}

Foreign_server::Foreign_server(Thread_start start) : _br(&slot_iface)
{
  _irq = create(QB_FACTORY_KIND_IRQ_SENDER);
  _parked = create(QB_FACTORY_KIND_SEMAPHORE);
  _resume = create(QB_FACTORY_KIND_SEMAPHORE);

  // A registry without its thread would leave every later registration hanging:
  // a thread that cannot start ends the program's start-up here.
  qb_cap_sel_t const thread = start(thread_main, this);
  if (qb_cap_is_invalid(thread))
    throw Qb::Runtime_error(qb_mword_t(thread) < 0 ? qb_mword_t(thread) : -QB_ENOMEM,
                            "could not start server thread");
  _thread = thread;
  _registry = new Foreign_registry(this, &_br, thread, own_factory(), &slot_iface);
  if (qb_cap_is_invalid(_registry->bind_unparked(this, _irq)))
    {
      delete _registry;
      _registry = nullptr;
      throw Qb::Runtime_error(-QB_ENOMEM, "bind server wake-up irq");
    }
  // The thread serves from now on.
  sem_up(_resume);
}

void Foreign_server::park()
{
  sem_up(_irq);
  sem_down(_parked);
}

void Foreign_server::resume() { sem_up(_resume); }

void Foreign_server::stop()
{
  if (qb_cap_is_invalid(_thread))
    return;
  park();
  Tavo::Util::unmap_cap(QB_BASE_TASK_CAP, _thread, Unmap_delete);
  _thread = QB_INVALID_CAP;
}

void Foreign_server::handle_irq()
{
  sem_up(_parked);
  sem_down(_resume);
}

qb_msg_tag_t Foreign_server::dispatch_one(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u)
{
  Qb::Epiface *o = _registry ? _registry->object_of(label) : nullptr;
  if (!o)
    return qb_msg_tag(-QB_EBADPROTO, 0, 0, 0);
  try
    {
      return o->dispatch(tag, label, u);
    }
  catch (Qb::Runtime_error const &e)
    {
      return qb_msg_tag(int(e.err_no()), 0, 0, 0);
    }
}

void Foreign_server::loop()
{
  qb_utcb_t *u = qb_utcb();
  qb_msg_tag_t reply = qb_msg_tag(-QB_ENOREPLY, 0, 0, 0);
  for (;;)
    {
      qb_umword_t label = 0;
      _br.setup_wait(u);
      qb_msg_tag_t const tag
        = qb_msg_tag_label(reply) == -QB_ENOREPLY
            ? qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_SEL_OPEN_WAIT, qb_timeout_t{ QB_SERVER_TIMEOUT_NEVER }, &label)
            : qb_invoke(reply, QB_SEL_REPLY_AND_WAIT, qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_NEVER), &label);
      // A failed wait (or a reply nobody took) is followed by a fresh wait.
      reply = qb_msg_tag_has_error(tag) ? qb_msg_tag(-QB_ENOREPLY, 0, 0, 0) : dispatch_one(tag, label, u);
    }
}

void *Foreign_server::thread_main(void *arg)
{
  auto *s = static_cast<Foreign_server *>(arg);
  sem_down(s->_resume);
  s->loop();
}

} // namespace Tesk
