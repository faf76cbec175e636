#pragma once
// Task spaces over fake table memory, a root pager whose space maps all physical
// memory one to one, and the kernel's mapping database built over the standard
// page sizes (1 GiB, 2 MiB, 4 KiB). Frame and mapping locks are live; every test
// ends with none held.
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <string>
#include "fakes/capture_console.h"
#include "fakes/fakes.h"
#include "mapdb/mapdb_fakes.h"
#include "mem_space/mem_space_fakes.h"
#include "objects/base/kobject.h"
#include "objects/mem/map_util.h"
#include "objects/mem/mapdb.h"
#include "objects/caps/page_owner_info.h"
#include "objects/mem/space.h"
#include "platform/console/kout.h"

// The root pager's space: every address mapped, as one block of the largest page
// size, read-write-execute and cached.
struct Identity_task_space : Space
{
  explicit Identity_task_space(Memory_quota *q) : Space(q) {}
  Mword virt_to_phys(Address virt) const override { return virt; }
  bool v_lookup(Mword virt, Mword *phys, unsigned *order, Page_attribs *a) const override
  {
    unsigned o = Mem_space::page_order_table()[64];
    if (order)
      *order = o;
    if (phys)
      *phys = (virt << 12) & ~((Mword(1) << o) - 1);
    if (a)
      *a = Page_attribs(0xf, Page_attribs::Cached);
    return true;
  }
  bool is_identity_space() const override { return true; }
};

// A task's space with its own quota, one reference held (as a task's own) and
// every kind of mapping allowed.
struct Test_task
{
  explicit Test_task(bool identity = false, Mword limit = 1u << 30)
  : quota(limit), owned(identity ? new Identity_task_space(&quota) : new Space(&quota)), space(*owned)
  {
    space.inc_ref();
    space.set_caps(Space::Caps_all);
  }
  ~Test_task() { space.obj_space().release_tables(); }

  Mem_space &mem() { return space.mem_space(); }
  Space *sp() { return &space; }

  Test_quota quota;
  std::unique_ptr<Space> owned;
  Space &space;
};

// What a space's page tables say about one address.
struct Page
{
  bool mapped;
  Mword phys;         // of the address itself
  unsigned order;
  uint8_t rights;     // R, W, X only
};

class Map_env : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Fake::reset();
    Fake_ptab::reset();
    Fake_mapdb::reset();
    Mem_space::reset_for_test();
    Mem_space::init_page_sizes();
    Page_owner_info::init_cache();
    set_console_output(&con);
    root = std::make_unique<Test_task>(true);
    for (auto &t : task)
      t = std::make_unique<Test_task>();
    // Each test gets a database of its own, freed in TearDown.
    new (mapdb_instance()) Mapdb;
    init_mapdb_mem(&root->mem());
    mapping_locks_enabled = true;
    con.text.clear();
  }

  void TearDown() override
  {
    EXPECT_TRUE(Fake_mapdb::held.empty()) << "a frame or mapping lock was left held";
    mapping_locks_enabled = false;
    set_console_output(nullptr);
    // The tasks go after the database: it refunds their quotas as it frees.
    mapdb_instance()->destroy_for_test();
    EXPECT_TRUE(Fake_mapdb::live_mappings.empty()) << "mapping nodes leaked";
    EXPECT_TRUE(Fake_mapdb::live_treemaps.empty()) << "tables leaked";
  }

  Test_task &t(unsigned i) { return *task[i]; }

  static qb_fpage_t mem(Address a, unsigned order, unsigned rights = QB_FPAGE_RWX)
  { return qb_fpage_mem(a, order, rights); }

  Map_result map(Test_task &from, qb_fpage_t fp, Test_task &to, qb_fpage_t window, Mword send_base = 0)
  { return fpage_map(from.sp(), fp, to.sp(), window, send_base, reap_tail); }
  // The same region from one task to another, at the same or another address.
  Map_result map(Test_task &from, Address a, unsigned order, Test_task &to, Address b,
                 unsigned rights = QB_FPAGE_RWX, Mword flags = 0)
  { return map(from, mem(a, order, rights), to, mem(b, order, 0), flags); }

  Mword unmap(Test_task &s, qb_fpage_t fp, Mword mask)
  { return fpage_unmap(s.sp(), fp, mask, reap_tail); }

  static Page at(Test_task &s, Address va)
  {
    Mword phys = 0;
    unsigned order = 0;
    Page_attribs a;
    bool m = s.mem().v_lookup(va >> 12, &phys, &order, &a);
    if (!m)
      return Page{ false, 0, order, 0 };
    return Page{ true, phys + (va & ((Mword(1) << order) - 1)), order,
                 uint8_t(a.rights & Page_attribs::Rwx) };
  }

  // Whether the database records s's mapping of phys at va.
  static bool in_db(Test_task &s, Mword phys, Address va, unsigned *depth = nullptr)
  {
    Mapdb::Frame h;
    if (!Mapdb::lookup(mapdb_instance()->treemap(), phys >> 12, &s.mem(), va >> 12, &h))
      return false;
    if (depth)
      *depth = h.is_owner() ? ~0u : h.mapping()->depth();
    h.clear();
    return true;
  }

  Capture_console con;
  std::unique_ptr<Test_task> root;
  std::unique_ptr<Test_task> task[6];
  Kobject *reap_head = nullptr;
  Kobject **reap_tail = &reap_head;
};
