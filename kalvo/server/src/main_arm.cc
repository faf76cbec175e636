// The root pager's start: greet, name its objects for the debugger, build the maps
// from the kernel info page, raise its priority and serve for good.
#include "kip_maps.h"
#include "log_streams.h"
#include "pager.h"
#include "sys/debugger.h"
#include "sys/sys.h"

extern "C" char __executable_start[];

namespace Kalvo {
namespace {

// The first page of the node pool, in the root pager's own data.
alignas(Page_size) char seed_page[Page_size];

Node_pool pool(&out());
Mem_man ram(&pool, &out());
Mem_man io(&pool, &out());

void name_objects(qb_utcb_t *u)
{
  qb_debugger_set_object_name(QB_BASE_TASK_CAP, "kalvo", u);
  qb_debugger_set_object_name(QB_BASE_FACTORY_CAP, "root factory", u);
  qb_debugger_set_object_name(QB_BASE_THREAD_CAP, "kalvo", u);
  qb_debugger_add_image_info(QB_BASE_TASK_CAP, reinterpret_cast<Mword>(__executable_start), "kalvo", u);
}

[[noreturn]] void stop_on_map_error(Region const &bad)
{
  Qb::Basic_ostream &o = out();
  o << "KALVO: Could not reserve memory\n";
  Mem_man::print(o, bad);
  o << "\n";
  dump_maps(o, ram, io);
  o << "FATAL: Kalvo terminated!\n";
  qb_sleep_forever();
}

} // namespace
} // namespace Kalvo

using namespace Kalvo;

extern "C" void kalvo_main(Mword k)
{
  Qb::Basic_ostream &o = out();
  // The kernel passes the kernel info page's address in r0.
  Qb::Kip const *kip = reinterpret_cast<Qb::Kip const *>(k);
  o << "KALVO: Hello!\n" << "  KIP @ " << Qb::hex << reinterpret_cast<Mword>(kip) << Qb::dec << "\n";
  if (!kip)
    {
      o << "FATAL: Kalvo terminated!\n";
      qb_sleep_forever();
    }

  name_objects(qb_utcb());

  pool.add_chunk(reinterpret_cast<Mword>(seed_page), sizeof(seed_page));
  pool.count_maintenance(sizeof(seed_page));
  pool.set_morecore(&ram);

  check_kernel(kip, o);
  Region bad{};
  if (!build_maps(kip, ram, io, &bad))
    stop_on_map_error(bad);

  o << "  allocated " << pool.maintenance() / 1024 << "KB for maintenance structures\n";

  qb_sched_param_t const sp{ 0xff000000, 1, 255, 0 };
  qb_msg_tag_t const r = qb_scheduler_run_thread(QB_BASE_SCHEDULER_CAP, QB_BASE_THREAD_CAP | QB_CAP_RIGHTS_RWS, sp);
  if (qb_msg_tag_has_error(r) || qb_msg_tag_label(r) < 0)
    o << "KALVO: could not set scheduling priority\n";

  dump_maps(o, ram, io);

  Pager pager(&ram, &io, &pool, &o, reinterpret_cast<Mword>(kip));
  pager.loop();
}
