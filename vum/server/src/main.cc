// The root task: takes all free memory from the root pager, builds the page array,
// the boot-module file system and the root name space, and then serves for ever.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "alloc.h"
#include "boot_fs.h"
#include "cmdline.h"
#include "dataspace.h"
#include "debug.h"
#include "errors.h"
#include "heap.h"
#include "kalvo_client.h"
#include "memory_finder.h"
#include "name_space.h"
#include "object_pool.h"
#include "page_alloc.h"
#include "qb/kip.h"
#include "sched_proxy.h"
#include "sys/debugger.h"
#include "sys/env.h"
#include "sys/sys.h"
#include "vesa_fb.h"

extern "C" char __qb_program_base[];

namespace Vum {
// Starts the init program; the root task alone cannot yet (a test build can).
[[gnu::weak]] void start_init(Text, Text) {}
// What the init program's runtime is given (its debug mask and loader flags).
[[gnu::weak]] void set_runtime_options(unsigned, unsigned) {}
}

namespace {

using namespace Vum;

Dbg const info(Dbg::Info);
Dbg const warn(Dbg::Warn);
Dbg const boot(Dbg::Boot);

// The 16-KiB block taken before the constructors run.
qb_addr_t early_block;

void out_stdout(char const *s, unsigned long n) { fwrite(s, 1, n, stdout); }
void out_stderr(char const *s, unsigned long n) { fwrite(s, 1, n, stderr); }

// Before any constructor: memory for them, and where output goes.
void pre_init()
{
  out_write = out_stdout;
  err_write = out_stderr;
  int err = qb_kalvo_map_any_page(QB_ROOT_PAGER_CAP, 0, 63, &early_block, 14);
  if (err)
    assert_fail("!err", __FILE__, __LINE__, "void pre_init()");
  Page_alloc::get().free(early_block, 0x4000, true);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const pre_init_entry)() = pre_init;

int map_any(unsigned order, qb_addr_t *addr, void *)
{
  return qb_kalvo_map_any_page(QB_ROOT_PAGER_CAP, 0, 63, addr, order);
}

bool has_feature(Qb::Kip const *kip, char const *name)
{
  char const *s = kip->version_string();
  char const *const end = reinterpret_cast<char const *>(kip) + 0x900;
  s += strnlen(s, size_t(end - s)) + 1;
  while (s < end && *s)
    {
      if (!strcmp(s, name))
        return true;
      s += strnlen(s, size_t(end - s)) + 1;
    }
  return false;
}

void build_page_array(Found_memory const &f)
{
  VUM_ASSERT(f.max > f.min);
  qb_uint64_t const total_pages = (f.max - f.min) >> 12;
  VUM_ASSERT(total_pages);
  size_t const bytes = size_t(total_pages * 4);
  qb_addr_t a = Page_alloc::get().alloc(bytes, 8, 0, ~0u);
  if (!a)
    throw Out_of_memory();
  memset(reinterpret_cast<void *>(uintptr_t(a)), 0, bytes);
  Pages::array = reinterpret_cast<qb_uint32_t *>(uintptr_t(a));
  Pages::base_addr = f.min;
  Pages::max_addr = f.max;
  info.printf("allocated %ld KByte for the page array @%p\n", long(bytes >> 10), reinterpret_cast<void *>(uintptr_t(a)));
}

Text command_line(Qb::Boot_info const *bi)
{
  auto const *mods = reinterpret_cast<Qb::Boot_module const *>(uintptr_t(bi->mods));
  for (unsigned i = 0; i < bi->mods_count; ++i)
    if (mods[i].type() == Qb::Boot_module::Root_task)
      {
        if (mods[i].cmdline)
          {
            char const *s = reinterpret_cast<char const *>(uintptr_t(mods[i].cmdline));
            return Text{ s, strlen(s) };
          }
        break;
      }
  if (bi->cmdline)
    {
      char const *s = reinterpret_cast<char const *>(uintptr_t(bi->cmdline));
      return Text{ s, strlen(s) };
    }
  warn.printf("No command line found, using default!\n");
  return Text{ "", 0 };
}

bool cap_valid(qb_cap_sel_t sel) { return Object_pool::cap_valid(sel); }

void fill_root_name_space(Dataspace *kip_ds)
{
  Name_space &root = Name_space::root();
  root.add_static_cap("log", QB_BASE_LOG_CAP, 0x805);
  root.add_static_cap("icu", QB_BASE_ICU_CAP, 0x805);
  if (cap_valid(0x8000))
    root.add_static_cap("iommu", 0x8000, 0x805);
  if (cap_valid(0xb000))
    root.add_static_cap("arm_smc", 0xb000, 0x805);
  qb_cap_sel_t kv = Object_pool::get().cap_alloc().alloc();
  if (qb_cap_is_invalid(kv))
    throw Out_of_memory();
  long r = qb_kalvo_new_gate(QB_ROOT_PAGER_CAP, kv);
  if (r < 0)
    throw_error(r, "Create new kalvo cap for the initial task.");
  root.add_static_cap("kalvo", kv, 0x80d);
  root.add_static_obj("mem", &Allocator::root(), 0x80d);
  if (cap_valid(QB_BASE_DEBUGGER_CAP))
    root.add_static_cap("telv", QB_BASE_DEBUGGER_CAP, 0x80d);
  root.add_static_obj("kip", kip_ds, 0x805);
  // This board's boot loader sets up no framebuffer: its boot information carries no
  // VBE blocks, so there is no "vesa" entry.
  Vesa_fb::create(nullptr, 0, nullptr, 0, root);
}

int run()
{
  debug_level = Dbg::Info | Dbg::Warn;
  info.printf("Hello world\n");
  Object_pool::get().init_deletion_irq();
  Cpu_hotplug_server::get().init();

  qb_sched_param_t sp{ 0xff000000, 1, 255, 0 };
  qb_msg_tag_t t = qb_scheduler_run_thread(QB_BASE_SCHEDULER_CAP, QB_BASE_THREAD_CAP, sp);
  if (qb_msg_tag_has_error(t) || qb_msg_tag_label(t) < 0)
    warn.printf("could not set scheduling priority\n");

  auto *kip = static_cast<Qb::Kip *>(qb_kalvo_map_kip(QB_ROOT_PAGER_CAP, 0, 63));
  if (!kip)
    {
      info.printf("could not map KIP\n");
      terminate(1);
    }
  Tavo::set_kip(kip);
  auto const *bi = reinterpret_cast<Qb::Boot_info const *>(uintptr_t(kip->user_ptr));
  for (qb_addr_t p = qb_addr_t(uintptr_t(bi)) & ~0xfffu; p < qb_addr_t(uintptr_t(bi)) + 10; p += 0x1000)
    (void)*reinterpret_cast<char const volatile *>(uintptr_t(p < uintptr_t(bi) ? uintptr_t(bi) : p));
  // The debug word of the command line already decides the boot lines; the command
  // line itself is read (and reported) later.
  {
    Settings early;
    debug_level = 0;
    parse_cmdline(command_line(bi), early);
    debug_level = early.debug;
  }
  boot.printf("KIP @%p\n", static_cast<void *>(kip));
  qb_utcb_t *u = qb_utcb();
  boot.printf("UTCB @%p\n", static_cast<void *>(u));
  if (!u)
    abort();

  has_mapdb = has_feature(kip, "mapdb");
  if (!has_mapdb)
    info.printf("Kestal mapdb not available! Memory cannot be given back!\n");

  Found_memory found;
  found.widen(early_block, qb_uint64_t(early_block) + 0x4000);
  find_memory(Page_alloc::get(), map_any, nullptr, found);
  found_free_bytes = found.free_bytes;
  info.printf("found %ld KByte free memory\n", long(found.free_bytes >> 10));
  info.printf("found RAM from %lx to %lx\n", (unsigned long)found.min, (unsigned long)found.max);
  widen_by_boot_memory(kip->mem_descs, kip->mem_info_count < 64 ? kip->mem_info_count : 64, found);
  build_page_array(found);

  qb_addr_t us = 0, ue = 0;
  user_space_bounds(kip->mem_descs, kip->mem_info_count < 64 ? kip->mem_info_count : 64, &us, &ue);
  info.printf("virtual user address space [%lx-%lx]\n", (unsigned long)us, (unsigned long)ue);
  boot.printf("mbi @%p\n", static_cast<void const *>(bi));

  Text const cmdline = command_line(bi);
  info.printf("cmdline: %.*s\n", int(cmdline.len), cmdline.s);
  Settings settings;
  parse_cmdline(cmdline, settings);

  init_boot_fs(bi, Name_space::root(), vum_alloc());

  Object_pool &pool = Object_pool::get();
  pool.register_object(&Name_space::root());
  auto *kip_ds = new (vum_alloc()) Dataspace_static(qb_addr_t(uintptr_t(kip)), 4096, 5, 12);
  pool.register_object(kip_ds);
  pool.list_head().link_after(&Allocator::root());
  pool.register_object(&Allocator::root());

  qb_debugger_set_object_name(QB_BASE_TASK_CAP, "vum", u);
  qb_debugger_set_object_name(QB_BASE_THREAD_CAP, "vum", u);
  qb_debugger_set_object_name(QB_ROOT_PAGER_CAP, "vum->kv", u);
  qb_debugger_add_image_info(QB_BASE_TASK_CAP, qb_umword_t(uintptr_t(__qb_program_base)), "vum", u);

  fill_root_name_space(kip_ds);
  if (boot.enabled())
    {
      boot.printf("dump of root name space:\n");
      Name_space::root().dump(boot);
    }
  set_runtime_options(settings.tavo_dbg, settings.ldr_flags);
  start_init(settings.init, settings.init_args);
  fflush(stdout);
  pool.loop();
}

} // namespace

int main()
{
  try
    {
      return run();
    }
  catch (Qb::Out_of_memory const &e)
    {
      info.printf("Memory exhausted and not handled\n");
      err_printf("FATAL exception in VUM:\n");
      print_exception(e);
      err_printf("... terminated\n");
      // A failure must not end as success.
      terminate(1);
    }
  catch (Runtime_error const &e)
    {
      err_printf("FATAL exception in VUM:\n");
      print_exception(e);
      err_printf("... terminated\n");
      terminate(127);
    }
}
