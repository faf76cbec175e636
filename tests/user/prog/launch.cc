#include "launch.h"
#include <stdio.h>
#include <string.h>
#include "loader/env_app_model.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/exceptions.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace {

qb_cap_sel_t initial_cap(char const *name)
{
  auto const *c = reinterpret_cast<Tavo::Env_cap_entry const *>(uintptr_t(Tavo::env()->caps));
  for (; !c->is_end(); ++c)
    if (!strncmp(c->name, name, Tavo::Env_cap_entry::Name_len))
      return c->cap;
  return QB_INVALID_CAP;
}

int create_rm(qb_cap_sel_t slot)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = TAVO_PROTO_RM;
  u->buf_desc = 0;
  u->br[0] = (slot & QB_CAP_MASK) | QB_RCV_BUF_SINGLE_CAP;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, 1, 0, 0), Tavo::Mem_alloc_cap | QB_OP_CALL), u);
}

} // namespace

int start_program(char const *who, char const *const *args, unsigned num_args, void (*before_start)(),
                  Start_extras const &extras);

int start_program(char const *who, char const *const *args, unsigned num_args,
                  void (*before_start)())
{
  return start_program(who, args, num_args, before_start, Start_extras{});
}

int start_program(char const *who, char const *const *args, unsigned num_args, Start_extras const &extras)
{
  return start_program(who, args, num_args, nullptr, extras);
}

int start_program(char const *who, char const *const *args, unsigned num_args, void (*before_start)(),
                  Start_extras const &extras)
{
  qb_cap_sel_t const rm = Tavo::Util::cap_alloc().alloc();
  int const r = create_rm(rm);
  if (r < 0)
    {
      printf("%s: region map: %d\n", who, r);
      return r;
    }
  Ldr::Remote_app_std_caps caps;
  caps.parent = qb_cap_is_invalid(extras.parent) ? qb_cap_sel_t(Tavo::Parent_cap) : extras.parent;
  caps.rm = rm;
  caps.dbg_events = extras.dbg_events;
  caps.log = extras.log;
  caps.scheduler = extras.scheduler;
  Ldr::Env_app_model am(Tavo::env(), caps);
  enum : unsigned { Max_caps = 8 };
  Ldr::Initial_cap initial[Max_caps] = { { "rom", initial_cap("rom") } };
  unsigned n = 1;
  for (unsigned i = 0; i < extras.num_caps && n < Max_caps; ++i)
    initial[n++] = { extras.caps[i].name, extras.caps[i].cap, extras.caps[i].class_rights };
  am.set_initial_caps(initial, n);
  am.args = args;
  am.num_args = num_args;
  if (before_start)
    before_start();
  try
    {
      Ldr::Loader::start(am);
    }
  catch (Qb::Runtime_error const &e)
    {
      printf("%s: %s: %ld %s\n", who, args[0], e.err_no(), e.extra_str());
      return int(e.err_no());
    }
  if (extras.task)
    *extras.task = am.caps.task;
  if (extras.thread)
    *extras.thread = am.caps.thread;
  return 0;
}
