// From the start of a program's launch to its first line: booted as the init program,
// this program reads the cycle counter and starts itself again in a task of its own
// (the runtime, then the program loaded by it), handing the reading over as its
// argument; the second instance prints the difference first thing. Cycle counts from
// the test kernel's counter (one per instruction under QEMU with -icount shift=0).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "loader/env_app_model.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/exceptions.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace {

char const Self[] = "rom/init-hello-bench";

inline qb_umword_t cycles()
{
  qb_umword_t v;
  asm volatile("mrc p15, 0, %0, c9, c13, 0" : "=r"(v));
  return v;
}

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
  qb_umword_t const now = cycles();
  if (argc > 1)
    {
      qb_umword_t const start = qb_umword_t(strtoul(argv[1], nullptr, 16));
      printf("init_start_to_hello: %lu instructions\n", static_cast<unsigned long>(now - start));
      printf("init hello bench done\n");
      return 0;
    }
  qb_cap_sel_t const rm = Tavo::Util::cap_alloc().alloc();
  if (create_rm(rm) < 0)
    {
      printf("bench: no region map\n");
      return 1;
    }
  Ldr::Remote_app_std_caps caps;
  caps.parent = Tavo::Parent_cap;
  caps.rm = rm;
  Ldr::Env_app_model am(Tavo::env(), caps);
  static Ldr::Initial_cap const initial[] = { { "rom", initial_cap("rom") } };
  am.set_initial_caps(initial, 1);
  static char stamp[12];
  char const *args[] = { Self, stamp };
  am.args = args;
  am.num_args = 2;
  qb_umword_t const t0 = cycles();
  snprintf(stamp, sizeof(stamp), "%lx", static_cast<unsigned long>(t0));
  try
    {
      Ldr::Loader::start(am);
    }
  catch (Qb::Runtime_error const &e)
    {
      printf("bench: launch: %ld %s\n", e.err_no(), e.extra_str());
      return 1;
    }
  for (;;)
    qb_sleep(1000);
}
