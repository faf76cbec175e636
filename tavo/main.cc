// The in-task runtime: the first program of every task. It copies its parent's
// region map into a map of its own, starts the application thread (which loads the
// application its loader record names through that map) and then serves the task's
// objects with its main thread.
#include <exception>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <typeinfo>
#include <cxxabi.h>
#include "app_start.h"
#include "fault_report.h"
#include "heap.h"
#include "ipc/clients.h"
#include "ipc/server.h"
#include "itas_caps.h"
#include "itas_server.h"
#include "qb/err.h"
#include "qb/protocols.h"
#include "region_map.h"
#include "rm_logic.h"
#include "runtime.h"
#include "signal_manager.h"
#include "start_names.h"
#include "sys/dbg.h"
#include "sys/debugger.h"
#include "sys/env.h"
#include "sys/exceptions.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace {

enum : qb_umword_t { Image_name_max = 235 };

// The runtime's own stack and kernel info page, which the loader reads.
[[gnu::used, gnu::section(".rotavo_elf_aux")]]
Tavo::Elf_aux const stack_addr{ Tavo::Elf_aux::Stack_addr, sizeof(Tavo::Elf_aux), 0xb1000000 };

Qb::Err const fatal(Qb::Err::Fatal, "tavo_itas");
Qb::Dbg const boot(Qb::Dbg::Boot, "tavo_itas");

// Before any static constructor reads them: the records the runtime cannot start
// without.
void check_records()
{
  if (!Tavo::env() || !Tavo::aux())
    {
      fatal.printf("invalid AUX vectors...\n");
      exit(1);
    }
  if (qb_cap_is_invalid(Tavo::env()->mem_alloc))
    {
      fatal.printf("could not find the base memory allocator\n");
      exit(-1);
    }
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const check_records_entry)() = check_records;

// ---- heap --------------------------------------------------------------------

struct Env_heap_backing : Itas::Heap_backing
{
  bool create(qb_addr_t *at, char const **msg, long *err) override
  {
    Tavo::Env const *env = Tavo::env();
    qb_cap_sel_t const ds = Itas::caps().alloc();
    if (qb_cap_is_invalid(ds))
      {
        *msg = "Failed to allocate cap";
        return false;
      }
    if (int r = Tavo::Mem_alloc::alloc(env->mem_alloc, Itas::Heap_max, ds); r < 0)
      {
        Itas::caps().free(ds);
        *msg = "Failed to allocate memory";
        *err = r;
        return false;
      }
    // The parent's map pages the runtime itself.
    qb_addr_t a = Itas::Heap_addr;
    qb_cap_sel_t const rm = qb_cap_is_invalid(Itas::parent_rm()) ? env->rm : Itas::parent_rm();
    int r = Tavo::Rm::attach_named(rm, &a, Itas::Heap_max, 0x6, ds | QB_CAP_RIGHTS_RWS, 0, 12, QB_INVALID_CAP,
                                   "[itas-heap]", 0);
    if (r < 0)
      {
        Itas::caps().free(ds);
        *msg = "Failed to attach memory";
        *err = r;
        return false;
      }
    *at = a;
    return true;
  }
};

Itas::Heap heap;

// ---- terminate ---------------------------------------------------------------

// Tells the parent that the task is done; the parent ends it. Never through the
// signal service, which this very thread may be the one to serve.
[[noreturn]] void exit_to_parent(qb_umword_t code)
{
  fflush(stdout);
  fflush(stderr);
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0;
  u->mr[1] = 0;
  u->mr[2] = code;
  qb_invoke(qb_msg_tag(TAVO_PROTO_PARENT, 3, 0, 0), Tavo::env()->parent | QB_OP_SEND);
  qb_sleep_forever();
}

bool terminating;

[[noreturn]] void terminate_handler()
{
  if (__atomic_exchange_n(&terminating, true, __ATOMIC_SEQ_CST))
    {
      fprintf(stderr, "terminate called recursively\n");
      exit_to_parent(127);
    }
  void *const from = __builtin_return_address(0);
  std::exception_ptr ep = std::current_exception();
  if (!ep)
    fprintf(stderr, "terminate called from 0x%lx without an active exception\n", (unsigned long)uintptr_t(from));
  else
    {
      std::type_info const *t = abi::__cxa_current_exception_type();
      int status = -1;
      char *name = t ? abi::__cxa_demangle(t->name(), nullptr, nullptr, &status) : nullptr;
      char const *raw = t ? t->name() : "?";
      if (*raw == '*')
        ++raw;
      fprintf(stderr, "terminate called from 0x%lx after throwing an instance of '%s'\n",
              (unsigned long)uintptr_t(from), name ? name : raw);
      try
        {
          std::rethrow_exception(ep);
        }
      catch (Qb::Runtime_error const &e)
        {
          fprintf(stderr, "  what: %s: %s\n", e.str(), e.extra_str());
        }
      catch (Qb::Base_exception const &e)
        {
          fprintf(stderr, "  what: %s\n", e.str());
        }
      catch (std::exception const &e)
        {
          fprintf(stderr, "  what():  %s\n", e.what());
        }
      catch (...)
        {
        }
    }
  exit_to_parent(127);
}

[[gnu::init_priority(102)]] struct Install_terminate
{
  Install_terminate() { std::set_terminate(terminate_handler); }
} install_terminate;

// ---- served objects ------------------------------------------------------------

Itas::Bounds bounds() { return Itas::kip_bounds(Tavo::kip()); }

[[gnu::init_priority(103)]] Itas::Region_map region_map(bounds().min, bounds().max);
[[gnu::init_priority(103)]] Qb::Counting_cap_alloc_iface server_caps;
[[gnu::init_priority(104)]] Itas::Itas_br_manager buffers(&server_caps);
[[gnu::init_priority(104)]] Itas::Server server(&buffers, Tavo::env() ? Tavo::env()->main_thread : QB_INVALID_CAP,
                                                Tavo::env() ? Tavo::env()->factory : QB_INVALID_CAP,
                                                &server_caps);

void name_for_debugger(char const *path)
{
  Itas::Debugger_names const n = Itas::debugger_names(path);
  qb_utcb_t *u = qb_utcb();
  qb_debugger_set_object_name(Tavo::Main_thread_cap, n.thread, u);
  qb_debugger_set_object_name(Tavo::Task_cap, n.task, u);
}

void image_info(char const *path)
{
  char const *name = Itas::program_name(path);
  if (strlen(name) <= Image_name_max)
    qb_debugger_add_image_info(Tavo::Task_cap, Tavo::aux()->base_addr, name, qb_utcb());
}

} // namespace

Itas::Region_map &Itas::task_region_map() { return region_map; }
Itas::Server &Itas::task_server() { return server; }

// The C library's allocator grows its arena here (the link wraps sbrk).
extern "C" void *__wrap_sbrk(ptrdiff_t n)
{
  static Env_heap_backing backing;
  void *p = heap.more(n, backing);
  return p ? p : reinterpret_cast<void *>(-1);
}

int main(int argc, char **argv)
{
  qb_debug_level = Qb::Dbg::Info | Qb::Dbg::Warn;
  Tavo::Env *env = Tavo::env();
  Tavo::Aux const *aux = Tavo::aux();
  char const *binary = reinterpret_cast<char const *>(uintptr_t(aux->binary));
  name_for_debugger(binary);
  qb_debug_level = aux->dbg_lvl;

  // The heap's region must be in the parent's map before that map is copied.
  __wrap_sbrk(0);
  if (boot.is_active())
    boot.printf("adding regions from remote region mapper\n");
  if (!region_map.insert_regions(env->rm) || !region_map.close_window())
    {
      fprintf(stderr, "tavo: error while initializing region mapper\n");
      exit(1);
    }
  if (boot.is_active())
    boot.printf("load binary '%s'\n", binary);
  qb_cap_sel_t const file = Itas::lookup_cap_by_path(binary);
  image_info(binary);
  Itas::install_fault_reports();
  Itas::install_signal_manager();
  Itas::start_app(region_map, server, file, argc, argv);

  qb_sched_param_t const sched{ 0xff000000, 1, 255, 0 };
  qb_scheduler_run_thread(env->scheduler, env->main_thread, sched);
  if (boot.is_active())
    boot.printf("Start server loop\n");
  fflush(stdout);
  server.loop();
}
