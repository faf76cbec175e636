// The server framework's benchmark: a call through an IPC gate to an object served by
// the framework's loop on a second thread, an empty operation, the reply and the
// return, counted in instructions (the root task of the bench image on the test kernel
// with "test=bench_pmu": user mode reads the cycle counter, which under QEMU with
// -icount shift=0 counts one per instruction, kernel included). The figure is the
// median of Runs calls, less the cost of the counter reads around nothing.
#include <stdio.h>
#include "ipc/server.h"
#include "threads.h"
#include "cycles.h"

namespace {

struct Bench_iface
{
  static constexpr long Protocol = 0x7e01;
};

enum : unsigned { Runs = 101, Warm_up = 5 };
enum : qb_cap_sel_t { Pager = 0x4000 };

class Empty : public Qb::Epiface_t<Empty, Bench_iface>
{
public:
  qb_msg_tag_t op_dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *) { return qb_msg_tag(0, 0, 0, 0); }
};

Qb::Counting_cap_alloc_iface caps;
Tavo::Util::Registry_server *server;
Empty empty;
Prog::Stack server_stack;

void serve() { server->loop(); }

qb_umword_t nops[Runs], calls[Runs];

} // namespace

int main()
{
  Prog::Thread t = Prog::create_thread(Pager);
  server = new Tavo::Util::Registry_server(t.cap, QB_BASE_FACTORY_CAP, &caps);
  qb_cap_sel_t const gate = server->registry()->register_obj(&empty);
  int const run = t.error < 0 ? t.error : Prog::run_thread(t, serve, server_stack.top());
  if (run < 0 || qb_cap_is_invalid(gate))
    {
      printf("bench: server set-up failed: %d, gate %lx\n", run, static_cast<unsigned long>(gate));
      return 1;
    }
  qb_utcb_t *u = qb_utcb();
  for (unsigned i = 0; i < Warm_up + Runs; ++i)
    {
      qb_umword_t const n0 = cycles();
      qb_umword_t const n1 = cycles();
      u->mr[0] = 0;
      qb_umword_t const before = cycles();
      qb_msg_tag_t const r = qb_invoke(qb_msg_tag(Bench_iface::Protocol, 1, 0, 0), gate | QB_OP_CALL);
      qb_umword_t const after = cycles();
      if (qb_reply_result(r, u) < 0)
        {
          printf("bench: server call failed: %d\n", qb_reply_result(r, u));
          return 1;
        }
      if (i < Warm_up)
        continue;
      nops[i - Warm_up] = n1 - n0;
      calls[i - Warm_up] = after - before;
    }
  qb_umword_t const nop = median(nops, Runs);
  printf("server_call_roundtrip: %lu instructions\n", static_cast<unsigned long>(median(calls, Runs) - nop));
  printf("server bench done\n");
  return 0;
}
