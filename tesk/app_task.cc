#include "app_task.h"

#include "qb/ops.h"
#include "servers.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/exceptions.h"

namespace {

using Tavo::Util::cap_alloc;

// The unmap flags that delete the object behind a capability.
enum : qb_umword_t { Unmap_delete = 0xc0000000 };

qb_cap_sel_t alloc_or_throw(char const *what)
{
  qb_cap_sel_t const s = cap_alloc().alloc();
  if (qb_cap_is_invalid(s))
    throw Qb::Runtime_error(-QB_ENOMEM, what);
  return s;
}

void create_or_throw(qb_cap_sel_t factory, qb_cap_sel_t slot, int kind, char const *what)
{
  int const r = Qb::Factory_create_msg(factory, slot, kind).send();
  if (r < 0)
    throw Qb::Runtime_error(r, what);
}

// A semaphore up or an IRQ trigger: a send-only message that never blocks.
void trigger(qb_cap_sel_t cap)
{
  qb_invoke(qb_msg_tag(QB_PROTO_IRQ, 0, 0, 0), (cap & QB_CAP_MASK) | QB_OP_SEND,
            qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
}

void free_deleting(qb_cap_sel_t &sel)
{
  if (qb_cap_is_invalid(sel))
    return;
  cap_alloc().free(sel, QB_BASE_TASK_CAP, Unmap_delete);
  sel = QB_INVALID_CAP;
}

qb_cap_sel_t own_factory()
{
  Tavo::Env const *e = Tavo::env();
  return e ? e->factory : QB_INVALID_CAP;
}

} // namespace

App_task::Parent_receiver::~Parent_receiver()
{
  if (!qb_cap_is_invalid(_sem))
    cap_alloc().release(_sem, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
}

qb_msg_tag_t App_task::Parent_receiver::op_dispatch(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
{
  Tavo::Parent::Signal s;
  if (int const e = Tavo::Parent::decode(tag, u, &s))
    return qb_msg_tag(e, 0, 0, 0);
  if (s.signal != Tavo::Parent::Sig_exit)
    return qb_msg_tag(0, 0, 0, 0);
  notify_exit(s.value);
  return qb_msg_tag(-QB_ENOREPLY, 0, 0, 0);
}

void App_task::Parent_receiver::notify_exit(qb_umword_t value)
{
  _exit_value = value;
  trigger(_sem);
  trigger(_owner->obj_cap());
}

App_task::App_task(qb_cap_sel_t rm_fab) : _parent(this)
{
  try
    {
      _task = alloc_or_throw("allocating task cap");
      _thread = alloc_or_throw("allocating thread cap");
      _rm = alloc_or_throw("allocating region-map cap");

      _parent._sem = alloc_or_throw("Parent_receiver wait sem");
      create_or_throw(own_factory(), _parent._sem, QB_FACTORY_KIND_SEMAPHORE, "Parent_receiver wait sem");
      ++Tesk::live_programs;
      _counted = true;

      create_or_throw(rm_fab, _rm, TAVO_PROTO_RM, "allocating new region map");

      if (!Tesk::servers.main || qb_cap_is_invalid(Tesk::servers.main->register_irq_obj(this)))
        throw Qb::Runtime_error(-QB_ENOMEM, "register App_task irq");
      if (!Tesk::servers.foreign || qb_cap_is_invalid(Tesk::servers.foreign->register_obj(&_parent)))
        throw Qb::Runtime_error(-QB_ENOMEM, "register App_task parent rcv");
    }
  catch (...)
    {
      // Nothing of a failed record stays: no slot, no gate, no count.
      release_caps();
      if (!qb_cap_is_invalid(_parent._sem))
        {
          cap_alloc().release(_parent._sem, QB_BASE_TASK_CAP, QB_UNMAP_SELF);
          _parent._sem = QB_INVALID_CAP;
        }
      if (_counted)
        --Tesk::live_programs;
      throw;
    }
}

App_task::~App_task()
{
  release_caps();
  if (_counted)
    --Tesk::live_programs;
}

void App_task::start_running()
{
  _state = Running;
  if (!_self)
    {
      _self = this;
      take_ref();
    }
}

void App_task::release_caps()
{
  // The thread goes before its task: a thread still ready when its task's memory has
  // gone would fault there, with no pager left to ask.
  free_deleting(_thread);
  free_deleting(_task);
  free_deleting(_rm);
  if (!qb_cap_is_invalid(_parent.obj_cap()) && Tesk::servers.foreign)
    Tesk::servers.foreign->unregister_obj(&_parent, true);
  if (!qb_cap_is_invalid(obj_cap()) && Tesk::servers.main)
    Tesk::servers.main->unregister_obj(this, true);
}

void App_task::handle_irq()
{
  if (_state == Running)
    terminate();
}

void App_task::terminate()
{
  _exit_code = _parent._exit_value;
  _exit_valid = true;
  _state = Zombie;
  finish();
}

void App_task::kill()
{
  if (_state != Running)
    return;
  _state = Zombie;
  finish();
}

// The common end of exit and kill; the record may be gone afterwards.
void App_task::finish()
{
  release_caps();
  on_exit();
  if (_counted)
    {
      --Tesk::live_programs;
      _counted = false;
    }
  drop_self();
}

void App_task::drop_self()
{
  if (_self)
    {
      _self = nullptr;
      drop_ref();
    }
}

void App_task::wait()
{
  if (_state != Running)
    return;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_SEMAPHORE_OP_DOWN;
  qb_invoke(qb_msg_tag(QB_PROTO_SEMAPHORE, 1, 0, 0), (_parent._sem & QB_CAP_MASK) | QB_OP_CALL);
  if (_state == Running)
    terminate();
}
