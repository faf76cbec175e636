// The init program: start-up, the script, then serving; its three ways to end.
#include <cstring>

#include "foreign_server.h"
#include "init.h"
#include "main_server.h"
#include "program_launcher.h"
#include "servers.h"
#include "svr_thread.h"
#include "sys/dbg.h"
#include "sys/env.h"
#include "sys/exceptions.h"
#include "sys/std_streams.h"

namespace {

void fatal_report(Qb::Runtime_error const &e)
{
  char const *t = e.str();
  Qb::std_err << "FATAL: " << "Exception: " << (t ? t : "") << ": " << e.extra_str() << "\n"
              << "Backtrace:\n";
  // This build records no call chain in its exceptions.
}

// Before static destruction: "tesk-svr" ends, so that no late parent message meets a
// registry being taken apart.
int end_program()
{
  if (Tesk::foreign_server)
    Tesk::foreign_server->stop();
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  qb_debug_level = Qb::Dbg::Warn;
  try
    {
      Tesk::loader_aux = Tesk::find_loader_aux(argc, argv);
      static Tesk::Foreign_server server(Tesk::start_server_thread);
      Tesk::foreign_server = &server;
      Tavo::Env const *e = Tavo::env();
      static Qb::Counting_cap_alloc_iface slots;
      static Tesk::Main_server main_loop(e ? e->main_thread : QB_INVALID_CAP,
                                         e ? e->factory : QB_INVALID_CAP, &slots);
      Tesk::main_server = &main_loop;
      Tesk::servers = { main_loop.registry(), server.registry() };
      static Tesk::Program_launcher launcher;
      Lua::program_launcher = &launcher;

      bool wait_and_exit = false;
      if (argc >= 2 && (!std::strcmp(argv[1], "--exit") || !std::strcmp(argv[1], "--wait-and-exit")))
        {
          Tesk::run_init_script(argc - 1, argv + 1);
          if (!std::strcmp(argv[1], "--exit"))
            return end_program();
          wait_and_exit = true;
        }
      else
        Tesk::run_init_script(argc, argv);
      Tesk::server_loop(wait_and_exit);
    }
  catch (Qb::Runtime_error const &e)
    {
      fatal_report(e);
      qb_sleep_forever();
    }
  catch (Tesk::App_termination const &)
    {
      return end_program();
    }
  qb_sleep_forever();
}
