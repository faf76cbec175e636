#pragma once
// Scheduler proxies: a Qb::Scheduler capability that confines the threads a program
// starts to a subset of the CPUs and a window of priorities, forwarding to the kernel
// scheduler. The CPU hot-plug server learns from the kernel scheduler when CPUs come
// and go and makes every proxy re-read the online set.
#include "cpu_set.h"
#include "server_object.h"

namespace Vum {

class Sched_proxy : public Server_object
{
public:
  // The bitmaps come from heap (the creating allocator's, so they are charged to it);
  // Out_of_memory when it is exhausted.
  explicit Sched_proxy(Malloc_container &heap);
  ~Sched_proxy() override;

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
  char const *type_name() const override { return "Sched_proxy"; }

  void set_prio(uint32_t limit, uint32_t base) { _limit = limit; _base = base; }
  // The creator's CPU set (count words); the effective set follows.
  void set_allowed(uint32_t const *words, unsigned count);
  // Re-reads the online CPUs from the kernel scheduler.
  void rescan();

  // The hot-plug interrupt: every proxy rescans and triggers its client's IRQ.
  static void cpus_changed();

  // What the kernel scheduler said at start-up.
  static unsigned ncpus;
  static uint32_t info_word2;

private:
  qb_msg_tag_t sched_op(qb_msg_tag_t tag, qb_utcb_t *u);
  qb_msg_tag_t icu_op(qb_msg_tag_t tag, qb_utcb_t *u);
  qb_msg_tag_t run_thread(qb_msg_tag_t tag, qb_utcb_t *u);
  void drop_irq();

  Malloc_container &_heap;
  Sched_proxy *_next = nullptr;
  Sched_proxy **_pprev = nullptr;
  uint32_t *_words[3];           // effective, online (scratch), allowed
  uint32_t _base = 0, _limit = 0;
  qb_cap_sel_t _irq = QB_INVALID_CAP;

  Cpu_bitmap map(unsigned i) const { return Cpu_bitmap(_words[i], ncpus); }
  static Sched_proxy *_list;
};

// Asks the kernel scheduler for the CPU count and binds an interrupt to it through
// which it reports CPUs coming and going; failures only print a message.
class Cpu_hotplug_server : public Server_object
{
public:
  qb_msg_tag_t dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *) override;
  char const *type_name() const override { return "Cpu_hotplug_server"; }

  void init();
  static Cpu_hotplug_server &get();
};

} // namespace Vum
