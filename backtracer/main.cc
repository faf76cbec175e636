// The backtrace service: prints a symbolised backtrace of a thread that died of a
// fatal signal and ends its task. One thread; it serves the "backtracer" gate the
// starting program created and hands to the programs it starts.
#include <cstdio>
#include "backtracer_server.h"
#include "ipc/server.h"
#include "rom_files.h"
#include "sys/env.h"

int main()
{
  static Bt::Rom_files files;
  static Bt::Elf_image_cache images(files, "rom/");
  static Bt::Backtracer_server server(images);
  static Qb::Counting_cap_alloc_iface slots;
  Tavo::Env const *e = Tavo::env();
  static Tavo::Util::Registry_server loop(e ? e->main_thread : QB_INVALID_CAP, e ? e->factory : QB_INVALID_CAP,
                                          &slots);
  // Without its gate the service receives nothing; it still waits rather than end.
  qb_cap_sel_t const gate = loop.registry()->register_obj(&server, "backtracer");
  if (qb_cap_is_invalid(gate))
    printf("backtracer: no \"backtracer\" gate to serve (%ld)\n", long(int(gate)));
  fflush(stdout);
  loop.loop();
}
