// Booted as the init program: the region map the runtime serves for its task, as an
// application sees it. Each case is reported as "itas-rm-test: <case>: ok"; then the
// map dumps itself, and an undefined instruction stops the program for good.
#include <stdio.h>
#include <string.h>
#include "ipc/clients.h"
#include "qb/err.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"
#include "sys/env.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace {

enum : qb_umword_t { Size = 0x10000, Rw = 0x6, Search = 0x20000, In_area = 0x40000, Pager = 0x400,
                     Reserved = 0x800, Window = 0xb0000000 };

int failures;

void report(char const *name, bool ok, long got = 0)
{
  if (ok)
    printf("itas-rm-test: %s: ok\n", name);
  else
    {
      printf("itas-rm-test: %s: FAILED (%ld)\n", name, got);
      ++failures;
    }
}

qb_cap_sel_t rm() { return Tavo::env()->rm; }

qb_cap_sel_t new_ds(qb_umword_t size)
{
  qb_cap_sel_t const s = Tavo::Util::cap_alloc().alloc();
  if (Tavo::Mem_alloc::alloc(Tavo::env()->mem_alloc, long(size), s) < 0)
    return QB_INVALID_CAP;
  return s;
}

int attach(qb_addr_t *at, qb_umword_t flags, qb_cap_sel_t ds)
{ return Tavo::Rm::attach_named(rm(), at, Size, flags, ds | QB_CAP_RIGHTS_RWS, 0, 12, QB_INVALID_CAP, "[test]", 0); }

void own_map()
{
  // Only the task's own map answers find; the stack the runtime gave is in it.
  int probe;
  qb_addr_t a = qb_addr_t(reinterpret_cast<uintptr_t>(&probe));
  qb_umword_t size = 1, flags = 0;
  int const r = Tavo::Rm::find(rm(), &a, &size, &flags, nullptr, nullptr);
  report("find of the stack", r >= 0 && (flags & Rw) == Rw, r);
}

void attach_and_touch(qb_cap_sel_t ds)
{
  qb_addr_t at = 0x10000000;
  int const r = attach(&at, Search | Rw, ds);
  bool ok = r >= 0;
  if (ok)
    {
      // Every page faults once: the runtime's map answers each.
      auto *p = reinterpret_cast<unsigned volatile *>(uintptr_t(at));
      for (unsigned i = 0; i < Size / 4; i += 1024)
        p[i] = i ^ 0x5a5a;
      for (unsigned i = 0; ok && i < Size / 4; i += 1024)
        ok = p[i] == (i ^ 0x5a5a);
    }
  report("attach and touch", ok, r);
  if (r < 0)
    return;
  qb_cap_sel_t client;
  int const d = Tavo::Rm::detach(rm(), at, Size, &client, Tavo::Task_cap);
  qb_addr_t f = at;
  qb_umword_t size = 1;
  report("detach", d >= 0 && Tavo::Rm::find(rm(), &f, &size, nullptr, nullptr, nullptr) == -QB_ENOENT, d);
}

void refusals(qb_cap_sel_t ds)
{
  qb_addr_t at = 0x10000000;
  int r = attach(&at, Rw | Pager, ds);
  report("attach as pager refused", r == -QB_EINVAL, r);
  at = Window;
  r = attach(&at, Rw, ds);
  report("attach in the runtime's window refused", r == -QB_EINVAL, r);
  at = Window + 0x400000;
  r = attach(&at, In_area | Rw, ds);
  report("attach into the runtime's area refused", r == -QB_EADDRNOTAVAIL, r);
  at = 0x10000000;
  r = Tavo::Rm::attach_named(rm(), &at, Size, Reserved, QB_INVALID_CAP, 0, 12, QB_INVALID_CAP, "[res]", 0);
  report("reserved region refused", r == -QB_EADDRNOTAVAIL, r);
  qb_cap_sel_t client;
  r = Tavo::Rm::detach(rm(), Window, 0x1000, &client, QB_INVALID_CAP);
  report("detach in the runtime's window refused", r == -QB_EINVAL, r);
  at = Window + 0x800000;
  r = Tavo::Rm::reserve_area(rm(), &at, 0x1000, 0, 0);
  report("area in the runtime's window refused", r == -QB_EINVAL, r);
  r = Tavo::Rm::free_area(rm(), Window);
  report("freeing the runtime's window refused", r == -QB_EINVAL, r);
  at = Window;
  r = attach(&at, Search | Rw, ds);
  report("searches pass the window by", r >= 0 && at >= 0xb1100000, r);
}

void dump()
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = 0;
  qb_invoke(qb_msg_tag(TAVO_PROTO_DEBUG_OBJ, 1, 0, 0), rm() | QB_OP_CALL);
}

} // namespace

int main()
{
  qb_cap_sel_t const ds = new_ds(Size);
  report("dataspace", !qb_cap_is_invalid(ds));
  own_map();
  attach_and_touch(ds);
  refusals(ds);
  printf("itas-rm-test: done, %d failed\n", failures);
  fflush(stdout);
  dump();
  asm volatile("udf #0x42");
  return 0;
}
