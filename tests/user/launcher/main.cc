// Booted as the init program: starts rom/hello in a task of its own, with a region map
// made by the memory allocator and the own parent, and waits while it greets.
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

int main(int argc, char **argv)
{
  char const *prog = argc > 1 ? argv[1] : "rom/hello";
  qb_cap_sel_t const rm = Tavo::Util::cap_alloc().alloc();
  int r = create_rm(rm);
  if (r < 0)
    {
      printf("launcher: region map: %d\n", r);
      return 1;
    }
  Ldr::Remote_app_std_caps caps;
  caps.parent = Tavo::Parent_cap;
  caps.rm = rm;
  Ldr::Env_app_model am(Tavo::env(), caps);
  static Ldr::Initial_cap const initial[] = { { "rom", initial_cap("rom") } };
  am.set_initial_caps(initial, 1);
  char const *args[] = { prog };
  am.args = args;
  am.num_args = 1;
  try
    {
      Ldr::Loader::start(am);
    }
  catch (Qb::Runtime_error const &e)
    {
      printf("launcher: %s: %ld %s\n", prog, e.err_no(), e.extra_str());
      return 1;
    }
  printf("launcher: started %s\n", prog);
  for (;;)
    qb_sleep(1000);
}
