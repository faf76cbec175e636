#pragma once
// The init program's second server, thread "tesk-svr": it serves the parent protocol
// of every started program, so that an exit notice is taken even while the main
// thread is busy in Lua. Its registry is changed only by other threads and only while
// the thread is parked in the handler of its wake-up IRQ: park triggers the IRQ and
// waits until the thread says it is parked, the change is made, resume lets it go on.
#include "ipc/br_manager.h"
#include "ipc/object_registry.h"

namespace Tesk {

class Foreign_server;

class Foreign_registry : public Tavo::Util::Object_registry
{
public:
  Foreign_registry(Foreign_server *s, Qb::Ipc_svr::Server_iface *iface, qb_cap_sel_t thread,
                   qb_cap_sel_t factory, Qb::Cap_alloc_iface *caps)
    : Object_registry(iface, thread, factory, caps), _server(s) {}

  qb_cap_sel_t register_obj(Qb::Epiface *o, char const *service) override;
  qb_cap_sel_t register_obj(Qb::Epiface *o) override;
  qb_cap_sel_t register_irq_obj(Qb::Epiface *o) override;
  qb_cap_sel_t register_obj(Qb::Epiface *o, qb_cap_sel_t gate) override;
  void unregister_obj(Qb::Epiface *o, bool unmap = true) override;

  // The base operation, without parking (the thread's own start-up).
  qb_cap_sel_t bind_unparked(Qb::Epiface *o, qb_cap_sel_t gate)
  { return Object_registry::register_obj(o, gate); }

private:
  template<typename F>
  auto bracketed(F f);
  Foreign_server *_server;
};

class Foreign_server : public Qb::Irqep_t<Foreign_server>
{
public:
  // Starts the serving thread with entry(arg); answers the new thread's kernel
  // capability, or a negative error (as an invalid selector).
  using Thread_start = qb_cap_sel_t (*)(void *(*entry)(void *), void *arg);

  enum : unsigned { Policy = 6, Priority = 241, Stack_size = 4096 };

  // Creates the wake-up IRQ and the two semaphores and starts the thread; raises
  // Qb::Runtime_error when any of them cannot be made.
  explicit Foreign_server(Thread_start start);
  // Only once the thread is parked for good (or never ran).
  ~Foreign_server() override { delete _registry; }

  void park();
  void resume();
  // The program's end: parks the thread and deletes it, so that it neither meets a
  // registry being taken apart nor wakes while the task itself is deleted (when the
  // semaphore it is parked on goes first).
  void stop();
  // The thread's side of park: says it is parked, then waits for the resume.
  void handle_irq();

  Foreign_registry *registry() { return _registry; }
  qb_cap_sel_t wake_irq() const { return _irq; }
  qb_cap_sel_t parked_sem() const { return _parked; }
  qb_cap_sel_t resume_sem() const { return _resume; }

  // The thread: waits for the go of the constructor, then serves for good.
  static void *thread_main(void *server);
  // One request of the loop (the reply tag; -1000: none).
  qb_msg_tag_t dispatch_one(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);

private:
  [[noreturn]] void loop();

  Tavo::Util::Br_manager _br;
  Foreign_registry *_registry = nullptr;
  qb_cap_sel_t _thread = QB_INVALID_CAP;
  qb_cap_sel_t _irq = QB_INVALID_CAP;
  qb_cap_sel_t _parked = QB_INVALID_CAP;
  qb_cap_sel_t _resume = QB_INVALID_CAP;
};

// The process-wide server, set by main.
extern Foreign_server *foreign_server;

// Semaphore operations and the IRQ trigger of the handshake.
void sem_up(qb_cap_sel_t sem);
void sem_down(qb_cap_sel_t sem);

} // namespace Tesk
