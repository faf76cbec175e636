#include "core/sched/sched_context.h"
#include "core/sched/ready_queue.h"
#include "core/sched/sched_param.h"
#include "platform/kassert.h"

void Sched_context::set_prio(unsigned prio)
{
  kassert(!queued());
  _prio = uint16_t(prio > Max_prio ? Mword(Max_prio) : prio);
}

void Sched_context::set(Sched_param const &p)
{
  if (p.short_form())
    {
      set_prio(Mword(p.sched_class) > Max_prio ? Mword(Max_prio) : Mword(p.sched_class));
      set_quantum(p.word3);
      return;
    }
  if (p.sched_class == Sched_param::Class_fixed_prio)
    {
      set_prio(p.fp_prio & 0xffff);
      set_quantum(p.fp_quantum);
      return;
    }
  kassert(false && "Missing check_param()?");
}

bool Sched_context::deblock(Ready_queue const &rq, Sched_context const *crs) const
{
  Sched_context const *cs = rq.current();
  if (cs && cs != this && cs->_prio > _prio)
    return false;
  if (crs && crs->_prio > _prio)
    return false;
  return true;
}
