// The test build of the root task starts its --init module itself, in a new task
// whose memory is mapped whole, with the standard capabilities and start records:
// what the program loader will do, reduced to what a test client needs.
#include <stdio.h>
#include <string.h>
#include "boot_fs.h"
#include "dataspace.h"
#include "debug.h"
#include "name_space.h"
#include "object_pool.h"
#include "page_alloc.h"
#include "qb/ops.h"
#include "qb/start_records.h"
#include "sys/start_stack.h"
#include "sys/env.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace Vum {

namespace {

struct Ehdr
{
  unsigned char ident[16];
  uint16_t type, machine;
  uint32_t version, entry, phoff, shoff, flags;
  uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};

struct Phdr
{
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

enum : qb_addr_t { Utcb_area = 0xb3000000, Kip_addr = 0xaffff000, Stack_top = 0xaff00000, Stack_size = 0x10000 };

qb_cap_sel_t task_cap = QB_INVALID_CAP;

int map_into(qb_umword_t send_base, qb_fpage_t fp)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_TASK_OP_MAP;
  u->mr[1] = send_base;
  u->mr[2] = fp.raw;
  u->mr[3] = QB_MAP_ITEM_MAP;
  u->mr[4] = qb_fpage_obj(QB_BASE_TASK_CAP, 0, QB_CAP_RIGHTS_RWS).raw;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 1, 0), task_cap | QB_OP_CALL), u);
}

// Own memory [src, src + size) at dst in the new task, in the largest pieces both allow.
void map_memory(qb_addr_t src, qb_addr_t dst, qb_umword_t size, unsigned rights)
{
  qb_uint64_t done = 0;
  while (done < size)
    {
      unsigned order = 12;
      while (order < 22 && !((src + done) & ((2u << order) - 1)) && !((dst + done) & ((2u << order) - 1))
             && done + (2u << order) <= size)
        ++order;
      map_into(qb_umword_t(dst + done), qb_fpage_mem(qb_addr_t(src + done), order, rights));
      done += 1u << order;
    }
}

void map_cap(qb_cap_sel_t src, qb_cap_sel_t dst, unsigned rights)
{
  map_into(dst, qb_fpage_obj(src, 0, rights));
}

qb_addr_t take(qb_umword_t size)
{
  qb_addr_t a = Page_alloc::get().alloc(size, 4096, 0, ~0u);
  if (a)
    memset(reinterpret_cast<void *>(uintptr_t(a)), 0, size);
  return a;
}

int factory(qb_cap_sel_t slot, int kind, unsigned words, qb_umword_t w1 = 0, qb_umword_t w2 = 0)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = qb_umword_t(kind);
  u->mr[1] = w1;
  u->mr[2] = w2;
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(slot, 0);
  int r = qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, words, 0, 0), QB_BASE_FACTORY_CAP | QB_OP_CALL), u);
  u->br[0] = 0;
  return r;
}

} // namespace

void start_init(Text path, Text args)
{
  (void)args;
  Dataspace *file = open_file(path);
  if (!file || file->page_wise() || file->is_static() == false)
    {
      err_printf("VUM: init program '%.*s' not found\n", int(path.len), path.s);
      return;
    }
  auto *img = reinterpret_cast<char const *>(uintptr_t(static_cast<Dataspace_cont *>(file)->start()));
  auto const *eh = reinterpret_cast<Ehdr const *>(img);
  if (memcmp(eh->ident, "\177ELF", 4) || eh->phentsize != sizeof(Phdr))
    {
      err_printf("VUM: init program is no ELF\n");
      return;
    }
  Cap_alloc &caps = Object_pool::get().cap_alloc();
  task_cap = caps.alloc();
  qb_cap_sel_t const thread = caps.alloc();
  if (factory(task_cap, QB_FACTORY_KIND_TASK, 3, 0, qb_fpage_mem(Utcb_area, 12, 0).raw) < 0
      || factory(thread, QB_FACTORY_KIND_THREAD, 1) < 0)
    {
      err_printf("VUM: cannot create the init task\n");
      return;
    }
  auto const *ph = reinterpret_cast<Phdr const *>(img + eh->phoff);
  for (unsigned i = 0; i < eh->phnum; ++i)
    {
      if (ph[i].type != 1 || !ph[i].memsz)
        continue;
      qb_addr_t const lo = ph[i].vaddr & ~0xfffu;
      qb_umword_t const size = ((ph[i].vaddr + ph[i].memsz + 0xfff) & ~0xfffu) - lo;
      qb_addr_t mem = take(size);
      if (!mem)
        {
          err_printf("VUM: no memory for the init program\n");
          return;
        }
      memcpy(reinterpret_cast<char *>(uintptr_t(mem + (ph[i].vaddr - lo))), img + ph[i].offset, ph[i].filesz);
      map_memory(mem, lo, size, QB_FPAGE_RWX);
    }
  map_memory(qb_addr_t(uintptr_t(Tavo::kip())), Kip_addr, 0x1000, QB_FPAGE_RX);

  // The capabilities: the standard slots, then the root name space's entries.
  map_cap(task_cap, Tavo::Task_cap, 0xf);
  map_cap(thread, Tavo::Main_thread_cap, 0xf);
  map_cap(QB_BASE_FACTORY_CAP, Tavo::Factory_cap, 0xf);
  map_cap(QB_BASE_LOG_CAP, Tavo::Log_cap, 0xf);
  map_cap(QB_BASE_SCHEDULER_CAP, Tavo::Scheduler_cap, 0xf);
  Name_space &root = Name_space::root();
  if (Entry *mem = root.find(Text{ "mem", 3 }))
    map_cap(mem->cap(), Tavo::Mem_alloc_cap, 7);
  if (Entry *kip = root.find(Text{ "kip", 3 }))
    map_cap(kip->cap(), Tavo::Kip_ds_cap, 7);
  if (Object_pool::cap_valid(QB_BASE_DEBUGGER_CAP))
    map_cap(QB_BASE_DEBUGGER_CAP, QB_BASE_DEBUGGER_CAP, 0xf);

  // The stack: the capability table, the environment, the argument, the vectors.
  qb_addr_t const stack = take(Stack_size);
  if (!stack)
    return;
  map_memory(stack, Stack_top - Stack_size, Stack_size, QB_FPAGE_RW);
  auto local = [&](qb_addr_t a) { return reinterpret_cast<char *>(uintptr_t(stack + (a - (Stack_top - Stack_size)))); };
  qb_addr_t top = Stack_top;
  unsigned n = 0;
  root.for_each_entry([&](Entry *) { ++n; });
  top -= (n + 1) * sizeof(Tavo::Env_cap_entry);
  qb_addr_t const table = top;
  auto *t = reinterpret_cast<Tavo::Env_cap_entry *>(local(table));
  qb_cap_sel_t next = Tavo::First_initial_cap;
  root.for_each_entry([&](Entry *e) {
    Text const name = e->name();
    map_cap(e->cap(), next, 7);
    t->cap = next;
    t->flags = 0;
    memcpy(t->name, name.s, name.len < 16 ? name.len : 16);
    ++t;
    next += 0x1000;
  });
  t->flags = Tavo::Env_cap_entry::End_flags;
  t->cap = QB_INVALID_CAP;
  top -= sizeof(Tavo::Env);
  qb_addr_t const env_at = top;
  auto *env = reinterpret_cast<Tavo::Env *>(local(env_at));
  *env = Tavo::Env{ QB_INVALID_CAP, QB_INVALID_CAP, Tavo::Mem_alloc_cap, Tavo::Log_cap, Tavo::Main_thread_cap,
                    Tavo::Factory_cap, Tavo::Scheduler_cap, QB_INVALID_CAP, QB_INVALID_CAP,
                    qb_cap_index(next), qb_fpage_mem(Utcb_area, 12, 0).raw, Utcb_area + Tavo::Env::Utcb_size,
                    table };
  top -= (path.len + 1 + 7) & ~7u;
  qb_addr_t const arg0 = top;
  memcpy(local(arg0), path.s, path.len);
  qb_umword_t const vec[] = { 1, arg0, 0, 0, Tavo::At_tavo_env, env_at, Tavo::At_tavo_kip, Kip_addr, 0, 0 };
  top -= sizeof(vec);
  top &= ~7u;
  memcpy(local(top), vec, sizeof(vec));

  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_THREAD_OP_CONTROL | QB_THREAD_CTL_BIND_TASK;
  u->mr[1] = 0;
  u->mr[2] = 0;
  u->mr[3] = 0;
  u->mr[4] = 0;
  u->mr[5] = Utcb_area;
  u->mr[6] = QB_MAP_ITEM_MAP;
  u->mr[7] = qb_fpage_obj(task_cap, 0, QB_CAP_RIGHTS_RWS).raw;
  int r = qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 6, 1, 0), thread | QB_OP_CALL), u);
  u->mr[0] = QB_THREAD_OP_EX_REGS;
  u->mr[1] = eh->entry;
  u->mr[2] = top;
  if (r >= 0)
    r = qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_THREAD, 3, 0, 0), thread | QB_OP_CALL), u);
  qb_sched_param_t sp{ 0, 1, 2, 0 };
  if (r >= 0)
    r = qb_reply_result(qb_scheduler_run_thread(QB_BASE_SCHEDULER_CAP, thread, sp), u);
  if (r < 0)
    err_printf("VUM: cannot start the init program: %d\n", r);
  else
    Dbg(Dbg::Info).printf("Starting: %.*s %.*s\n", int(path.len), path.s, int(args.len), args.s);
}

} // namespace Vum
