#pragma once
// The scheduler object: user programs place threads on CPUs and set their priority
// and quantum through it (label -14), ask which CPUs exist and read a CPU's idle
// time. It is also a one-pin interrupt controller (label -1): the IRQ object bound
// to its pin 0 is raised each time a further CPU comes online.
//
// There is exactly one, built at boot and entered as initial kernel object 2; it is
// never freed.
//
// The request checks are written against Env so that they run on the host:
//   Thread                                    the kernel's thread class
//   Thread *lookup_thread(Mword index)        the caller's capability at index when
//                                             it names a thread (any rights)
//   Mword present_mask(), online_mask()       CPUs started / taking requests
//   unsigned current_cpu()
//   unsigned home_cpu(Thread *)
//   void migrate(Thread *, unsigned cpu, Sched_param const &)
//                                             set the parameters on cpu, moving the
//                                             thread there when it lives elsewhere
//   Unsigned64 idle_time_us(unsigned cpu)     time consumed by the CPU's idle thread
#include "core/sched/sched_param.h"
#include "objects/irq/icu.h"
#include "objects/base/kobject.h"
#include "objects/base/kobject_helper.h"
#include "platform/irq/irq_chip_soft.h"
#include "qb/abi.h"

namespace Sched_proto {

enum Op : Mword { Op_info = 0, Op_run_thread = 1, Op_idle_time = 2 };

enum : Mword
{
  Max_cpus = 16,
  Info_word2 = 2,           // the third word of an Info reply
  Param_words = 6,          // words 1-6 of a Run_thread request
  Min_run_thread_words = 5,
  No_cpu = 16,
};

using Kobject_invoke::error;
using Kobject_invoke::ipc_error;
using Kobject_invoke::ok;

// A CPU set word with its map: bit i of the map stands for the 2^g CPUs from
// offset + i * 2^g on.
struct Cpu_set
{
  Mword g;
  Mword offset;
  Mword map;

  static Cpu_set decode(Mword set_word, Mword map)
  {
    Mword g = set_word >> Sched_param::Granularity_shift;
    if (g > Sched_param::Max_granularity)
      g = Sched_param::Max_granularity;
    Mword offset = (set_word & ~((Mword(1) << g) - 1)) & Sched_param::Cpu_offset_mask;
    return { g, offset, map };
  }

  bool offset_in_range() const { return offset < Max_cpus; }

  bool selects(unsigned cpu) const
  {
    if (cpu < offset)
      return false;
    Mword bit = (cpu - offset) >> g;
    return bit < 32 && (map & (Mword(1) << bit));
  }

  // The first CPU from offset on that the set selects and avail contains; No_cpu
  // when there is none. The walk steps over a clear map bit's CPUs at once.
  unsigned first(Mword avail) const
  {
    for (Mword c = offset; c < Max_cpus && ((c - offset) >> g) <= 31;)
      {
        if (selects(unsigned(c)))
          {
            if (avail & (Mword(1) << c))
              return unsigned(c);
            c += 1;
          }
        else
          c += Mword(1) << g;
      }
    return No_cpu;
  }
};

template<typename Env>
struct Protocol
{
  using Thread = typename Env::Thread;

  static qb_msg_tag_t op(qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
  {
    if (qb_msg_tag_words(tag) == 0)
      return error(QB_EMSGTOOSHORT);
    switch (in->mr[0])
      {
      case Op_info: return info(tag, in, out);
      case Op_run_thread: return run_thread(tag, in);
      case Op_idle_time: return idle_time(tag, in, out);
      default: return error(QB_ENOSYS);
      }
  }

  static bool fits(qb_msg_tag_t tag, unsigned min_words)
  { return qb_msg_tag_words(tag) >= min_words && !Icu_proto::too_long(tag); }

  static qb_msg_tag_t info(qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
  {
    if (!fits(tag, 2))
      return error(QB_EMSGTOOSHORT);
    // The map comes from the started CPUs, not from the one the caller sent.
    Cpu_set s = Cpu_set::decode(in->mr[1], 0);
    if (!s.offset_in_range())
      return error(QB_ERANGE);
    Mword present = Env::present_mask();
    Mword map = 0;
    for (Mword c = s.offset; c < Max_cpus; ++c)
      if (present & (Mword(1) << c))
        map |= Mword(1) << ((c - s.offset) >> s.g);
    out->mr[0] = map;
    out->mr[1] = Max_cpus;
    out->mr[2] = Info_word2;
    return ok(3);
  }

  static qb_msg_tag_t idle_time(qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
  {
    if (!fits(tag, 3))
      return error(QB_EMSGTOOSHORT);
    Cpu_set s = Cpu_set::decode(in->mr[1], in->mr[2]);
    if (!s.offset_in_range())
      return error(QB_EINVAL);
    unsigned cpu = s.first(Env::online_mask());
    if (cpu == No_cpu)
      return error(QB_EINVAL);
    Unsigned64 t = Env::idle_time_us(cpu);
    out->mr[0] = Mword(t);
    out->mr[1] = Mword(t >> 32);
    return ok(2);
  }

  // Words 1-6 as the parameters record; words the caller did not send stay 0.
  static Sched_param read_param(qb_utcb_t const *in, unsigned words)
  {
    Mword w[Param_words] = {};
    for (unsigned i = 0; i < Param_words && i + 1 < words; ++i)
      w[i] = in->mr[i + 1];
    return Sched_param{ w[0], w[1], Smword(w[2]), w[3], w[4], w[5] };
  }

  // 0 when the record is one the scheduling code accepts, else the error number.
  static int check_param(Sched_param const &p, unsigned words)
  {
    if (p.sched_class == 0)
      return QB_EINVAL;   // priority 0 is the idle thread's
    if (p.short_form())
      return 0;
    if (p.word3 > (words - 1) * sizeof(Mword))
      return QB_EINVAL;
    if (p.sched_class != Sched_param::Class_fixed_prio)
      return QB_ERANGE;
    if (p.word3 < Sched_param::Class_form_size || (p.fp_prio & 0xffff) == 0)
      return QB_EINVAL;
    return 0;
  }

  // The thread's home when the set selects it and it is online, else the calling
  // CPU when selected, else the lowest started CPU the set selects; No_cpu if none.
  static unsigned choose_cpu(Cpu_set const &s, unsigned home)
  {
    Mword online = Env::online_mask();
    if (home < Max_cpus && (online & (Mword(1) << home)) && s.selects(home))
      return home;
    unsigned self = Env::current_cpu();
    if (s.selects(self))
      return self;
    if (!s.offset_in_range())
      return No_cpu;
    return s.first(Env::present_mask());
  }

  static qb_msg_tag_t run_thread(qb_msg_tag_t tag, qb_utcb_t *in)
  {
    unsigned words = qb_msg_tag_words(tag);
    if (words < Min_run_thread_words || qb_msg_tag_items(tag) == 0)
      return error(QB_EINVAL);
    if (words + 2 > QB_UTCB_MR_WORDS || in->mr[words] == 0)
      return error(QB_EINVAL);
    qb_fpage_t fp = qb_fpage_from_raw(in->mr[words + 1]);
    if (qb_fpage_type(fp) != QB_FPAGE_OBJ)
      return ipc_error(in, QB_IPC_SEMSGOVERFLOW);
    Mword index = qb_fpage_index(fp);
    if (index >= QB_CAP_INDEX_LIMIT)
      return error(QB_EINVAL);
    Thread *t = Env::lookup_thread(index);
    if (!t)
      return error(QB_EINVAL);

    Sched_param p = read_param(in, words);
    if (int e = check_param(p, words))
      return error(e);

    Cpu_set s = Cpu_set::decode(p.cpu_set, p.cpu_map);
    unsigned cpu = choose_cpu(s, Env::home_cpu(t));
    // A set that selects no started CPU would park the thread nowhere: refuse it
    // rather than report success for a thread that never runs.
    if (cpu == No_cpu)
      return error(QB_EINVAL);
    Env::migrate(t, cpu, p);
    return ok();
  }
};

} // namespace Sched_proto

class Scheduler : public Kobject
{
  KOBJECT_TYPE
  KOBJECT_STATIC_DELETE("WARNING: tried to delete kernel scheduler object.\n"
                        "         The system is now useless")

public:
  Scheduler();

  void invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb) override;
  qb_msg_tag_t handle_op(qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out);

  // A further CPU came online: raises the IRQ bound to pin 0, if any.
  void cpu_online_event();

  Irq_chip_soft_embedded &chip() { return _chip; }

  static Scheduler *kernel_scheduler();

private:
  Irq_chip_soft_embedded _chip;
};
