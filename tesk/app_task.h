#pragma once
// One program the init program started: the capabilities of its task, first thread
// and region map, and the receipt of its exit. The exit notice arrives through the
// parent protocol on the thread "tesk-svr" (even while the main thread is busy in
// Lua), which raises the record's IRQ; the main thread then finishes the exit.
#include "ipc/epiface.h"
#include "ipc/parent.h"

class App_task : public Qb::Irqep_t<App_task>
{
public:
  enum State : unsigned { Initializing = 0, Running = 1, Zombie = 2 };

  // Served by "tesk-svr": the program's parent capability.
  class Parent_receiver : public Qb::Epiface_t<Parent_receiver, Tavo::Parent>
  {
  public:
    explicit Parent_receiver(App_task *owner) : _owner(owner) {}
    ~Parent_receiver() override;
    qb_msg_tag_t op_dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);
    void notify_exit(qb_umword_t value);

    qb_umword_t exit_value() const { return _exit_value; }
    qb_cap_sel_t wait_sem() const { return _sem; }

  private:
    friend class App_task;
    App_task *_owner;
    qb_umword_t _exit_value = 0;
    qb_cap_sel_t _sem = QB_INVALID_CAP;
  };

  // Makes the slots, the wait semaphore, the program's region map (from rm_fab) and
  // both registrations; raises Qb::Runtime_error, leaving nothing behind.
  explicit App_task(qb_cap_sel_t rm_fab);
  ~App_task() override;

  void handle_irq();
  void terminate();
  void kill();
  void wait();
  void release_caps();
  // Called once the program is gone (exit or kill), in the main thread.
  virtual void on_exit() {}

  void take_ref() { ++_refs; }
  void drop_ref()
  {
    if (--_refs == 0)
      delete this;
  }
  // Running, holding a reference on itself until the exit.
  void start_running();

  State state() const { return _state; }
  bool exit_code_valid() const { return _exit_valid; }
  qb_umword_t exit_code() const { return _exit_code; }
  qb_cap_sel_t task_cap() const { return _task; }
  qb_cap_sel_t thread_cap() const { return _thread; }
  qb_cap_sel_t rm_cap() const { return _rm; }
  Parent_receiver *parent_receiver() { return &_parent; }

private:
  void finish();
  void drop_self();

  unsigned _refs = 0;
  qb_cap_sel_t _task = QB_INVALID_CAP;
  qb_cap_sel_t _thread = QB_INVALID_CAP;
  qb_cap_sel_t _rm = QB_INVALID_CAP;
  State _state = Initializing;
  qb_umword_t _exit_code = 0;
  bool _exit_valid = false;
  bool _counted = false;
  Parent_receiver _parent;
  App_task *_self = nullptr;
};
