#include "loader/task_start.h"
#include "qb/ops.h"
#include "qb/protocols.h"
#include "qb/start_records.h"
#include "sys/exceptions.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace Ldr {

namespace {

void check(int r)
{
  if (r < 0)
    Qb::throw_error(r);
}

} // namespace

Tavo::Env new_task_env(bool dbg_events, qb_cap_sel_t next, qb_fpage_t utcbs, qb_addr_t utcbs_start)
{
  return Tavo::Env{ Tavo::Parent_cap, Tavo::Rm_cap, Tavo::Mem_alloc_cap, Tavo::Log_cap,
                    Tavo::Main_thread_cap, Tavo::Factory_cap, Tavo::Scheduler_cap, QB_INVALID_CAP,
                    dbg_events ? qb_cap_sel_t(Tavo::Dbg_events_cap) : QB_INVALID_CAP,
                    qb_cap_index(next), utcbs.raw | 0x10, utcbs_start + Tavo::Env::Utcb_size, 0 };
}

void set_load_records(Tavo::Start_stack_input *in, Prog_start_info const &pi)
{
  in->aux = Tavo::Aux{ 0, Tavo::Kip_ds_cap, pi.dbg_lvl, pi.ldr_flags, pi.load_base };
  in->kip = pi.kip;
  in->phdr = pi.phdrs;
  in->phnum = pi.phdrs ? pi.num_phdrs : 0;
  in->has_interp = pi.interp_base != 0;
  in->entry = pi.entry;
  in->interp_base = pi.interp_base;
}

void bind_thread(qb_cap_sel_t thread, qb_cap_sel_t task, qb_cap_sel_t pager, qb_addr_t utcb)
{
  qb_utcb_t *u = qb_utcb();
  check(qb_reply_result(qb_thread_bind(thread, task, pager, utcb, u), u));
}

void start_thread_at(qb_cap_sel_t thread, Prog_start_info const &pi, qb_addr_t sp)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_THREAD_OP_EX_REGS | pi.ex_regs_flags;
  u->mr[1] = pi.start;
  u->mr[2] = sp;
  check(qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 3, 0, 0), thread | QB_OP_CALL), u));
}

} // namespace Ldr
