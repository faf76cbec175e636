#include "signal_manager.h"

#include "app_start.h"
#include "itas_server.h"
#include "protocol_table.h"
#include "qb/err.h"
#include "sys/env.h"

namespace Itas {

Signal_threads::Slot *Signal_threads::slot_of(uint32_t sel)
{
  sel &= QB_CAP_MASK;
  for (Slot &s : _slots)
    if (s.used && s.sel == sel)
      return &s;
  return nullptr;
}

bool Signal_threads::add(uint32_t sel)
{
  if (slot_of(sel))
    return true;
  for (Slot &s : _slots)
    if (!s.used)
      {
        s = Slot{};
        s.used = true;
        s.sel = sel & QB_CAP_MASK;
        return true;
      }
  return false;
}

Tavo::Itas_thread *Signal_threads::find_thread(uint32_t sel)
{
  Slot *s = slot_of(sel);
  return s ? &s->thread : nullptr;
}

namespace {
int bind_child_thread(uint32_t sel, uint32_t utcb);
}

int Signal_threads::add_thread(Tavo::Itas_thread &creator, Tavo::Thread_item const &t, uint32_t utcb)
{
  if (!add(t.sel))
    return -QB_ENOMEM;
  // A new thread starts with its creator's mask.
  find_thread(t.sel)->blocked = creator.blocked;
  if (int const e = bind_child_thread(t.sel & QB_CAP_MASK, utcb))
    {
      slot_of(t.sel)->used = false;
      return e;
    }
  return 0;
}

int Signal_threads::remove_thread(Tavo::Itas_thread &t)
{
  for (Slot &s : _slots)
    if (s.used && &s.thread == &t)
      {
        s.used = false;
        return 0;
      }
  return -3;
}

uint64_t Signal_threads::now_us() { return Qb::kip_clock_us(); }

namespace {

Qb::Type_info const signal_type{ TAVO_PROTO_ITAS, 0, nullptr, nullptr };

class Signal_manager : public Served_object<Signal_manager>
{
public:
  Signal_manager() : Served_object(&signal_type), _requests(_threads)
  {
    protocols().set(TAVO_PROTO_ITAS, &Signal_manager::op);
  }

  Signal_threads &threads() { return _threads; }

  qb_msg_tag_t op(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
  {
    unsigned const words = qb_msg_tag_words(tag);
    unsigned items = qb_msg_tag_items(tag);
    if (words + 2 * items > Tavo::Signal_requests::Max_msg_words)
      return qb_msg_tag(-QB_EMSGTOOSHORT, 0, 0, 0);
    Tavo::Thread_item thread_items[2] = {};
    for (unsigned i = 0; i < items && i < 2; ++i)
      thread_items[i] = { uint32_t(u->mr[words + 2 * i]), uint32_t(u->mr[words + 2 * i + 1]) };
    Tavo::Signal_reply const r
      = _requests.dispatch(int(qb_msg_tag_label(tag)), u->mr, words, thread_items, items < 2 ? items : 2);
    for (unsigned i = 0; i < r.words; ++i)
      u->mr[i] = r.mr[i];
    return qb_msg_tag(r.label, r.words, 0, 0);
  }

private:
  Signal_threads _threads;
  Tavo::Signal_requests _requests;
};

Signal_manager manager;
qb_cap_sel_t manager_gate = QB_INVALID_CAP;
void (*next_register)(Server &) = nullptr;
qb_cap_sel_t (*next_handler)(qb_cap_sel_t) = nullptr;

void register_objects(Server &srv)
{
  if (next_register)
    next_register(srv);
  manager_gate = srv.registry()->register_obj(&manager);
  start_services.signals = manager_gate;
}

qb_cap_sel_t thread_handler(qb_cap_sel_t thread)
{
  manager.threads().add(thread);
  return next_handler ? next_handler(thread) : rm_gate();
}

// A thread a library of the application created gets the handler its first thread
// has (faults reported alike), on the UTCB its creator chose, bound to the task.
int bind_child_thread(uint32_t sel, uint32_t utcb)
{
  qb_cap_sel_t const handler = next_handler ? next_handler(sel) : rm_gate();
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_THREAD_OP_CONTROL | QB_THREAD_CTL_SET_PAGER | QB_THREAD_CTL_SET_EXC_HANDLER | QB_THREAD_CTL_BIND_TASK;
  u->mr[1] = handler;
  u->mr[2] = handler;
  u->mr[3] = 0;
  u->mr[4] = 0;
  u->mr[5] = utcb;
  u->mr[6] = QB_MAP_ITEM_MAP;
  u->mr[7] = qb_fpage_obj(Tavo::Task_cap, 0, QB_CAP_RIGHTS_RWS).raw;
  int const r = qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 6, 1, 0), sel | QB_OP_CALL), u);
  return r < 0 ? r : 0;
}

} // namespace

void install_signal_manager()
{
  next_register = start_services.register_objects;
  next_handler = start_services.thread_handler;
  start_services.register_objects = register_objects;
  start_services.thread_handler = thread_handler;
}

} // namespace Itas
