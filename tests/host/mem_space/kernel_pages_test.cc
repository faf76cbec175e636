// The kernel's own space and the kernel pages every task space carries.
#include <gtest/gtest.h>
#include <new>
#include "fakes/fakes.h"
#include "mem_space_fakes.h"

using namespace Ptab;
typedef Page_attribs A;

namespace {

enum : Address { Lib_kva = 0xf0003000, Syscall_kva_phys = 0x80777000 };
enum : Mword { Lib_phys = 0x80003000 };

// Stand-in kernel tables: the same long-descriptor walk as the hyp tables, mapping
// the kernel library page and the level-1 table itself (whose physical address the
// kernel space takes from them).
struct Kernel_pages_test : ::testing::Test
{
  Test_quota root{ 0 };
  Mem_space *kernel_tables = nullptr;
  alignas(Mem_space) unsigned char kernel_space_storage[sizeof(Mem_space)];
  Mem_space *kernel = nullptr;
  Test_quota quota{ 0x10000 };

  void SetUp() override
  {
    Fake::reset();
    Fake_ptab::reset();
    Mem_space::reset_for_test();
    kernel_tables = new Mem_space(&root);
    Address dir_page = reinterpret_cast<Address>(kernel_tables->dir()) & ~Address(0xfff);
    ASSERT_EQ(kernel_tables->v_insert(Fake_ptab::phys_of(reinterpret_cast<void *>(dir_page)),
                                      dir_page >> 12, 12, A(A::R | A::W, A::Cached)),
              Mem_space::Insert_ok);
    ASSERT_EQ(kernel_tables->v_insert(Lib_phys, Lib_kva >> 12, 12, A(A::R | A::X, A::Cached)),
              Mem_space::Insert_ok);
    // The kernel space is never destroyed: it lives in storage of its own.
    kernel = new (kernel_space_storage) Mem_space(&root, kernel_tables->dir(), Mem_space::Kernel_space_tag{});
  }

  void TearDown() override
  {
    Mem_space::reset_for_test();   // forgets the kernel space, which then may go
    delete kernel_tables;
    Fake_ptab::reset();
  }
};

} // namespace

TEST_F(Kernel_pages_test, the_kernel_space_sits_on_the_kernel_tables_and_is_current)
{
  EXPECT_EQ(kernel->dir(), kernel_tables->dir());
  EXPECT_EQ(kernel->dir_phys(), Fake_ptab::phys_of(kernel_tables->dir()));
  EXPECT_EQ(Mem_space::kernel_space(), kernel);
  EXPECT_EQ(Mem_space::current(Cpu_number(0)), kernel);
  EXPECT_EQ(kernel->vmid(), Mem_space::No_vmid);
  EXPECT_EQ(Mem_space::walk_virt_to_phys(kernel->dir(), Lib_kva + 4), Lib_phys + 4);
}

TEST_F(Kernel_pages_test, a_new_space_maps_both_kernel_pages_read_only_and_executable)
{
  Mem_space::set_kernel_lib_page(Lib_kva);
  Mem_space::set_syscall_page(Address(Mword(Syscall_kva_phys) ^ Mword(Fake_ptab::Phys_xor)));
  Mem_space task(&quota);
  ASSERT_EQ(task.map_kernel_pages(), 0);
  EXPECT_EQ(task.virt_to_phys(0xffffe010), Lib_phys + 0x10);
  EXPECT_EQ(task.virt_to_phys(0xfffff000), Mword(Syscall_kva_phys));
  for (Mword page : { Mword(0xffffe), Mword(0xfffff) })
    {
      Page_attribs a;
      unsigned order = 0;
      ASSERT_TRUE(task.v_lookup(page, nullptr, &order, &a));
      EXPECT_EQ(order, 12u);
      EXPECT_EQ(a, A(A::U | A::R | A::X, A::Cached));
    }
  // The entries themselves: physical | 0x403 | 0x37c, high word 0.
  Desc const *l2 = reinterpret_cast<Desc const *>(Ptab_mem::phys_to_virt(table_phys(task.dir()[3])));
  Desc const *l3 = reinterpret_cast<Desc const *>(Ptab_mem::phys_to_virt(table_phys(l2[511])));
  EXPECT_EQ(l3[510], Desc(Lib_phys | 0x403 | 0x37c));
  EXPECT_EQ(l3[511], Desc(Syscall_kva_phys | 0x403 | 0x37c));
  EXPECT_EQ(quota.current(), 32u + 2 * 4096);

  // The identity path of the root pager asks for a 2 MiB block there: refused, and
  // the kernel pages stay.
  EXPECT_EQ(task.v_insert(0xffe00000, 0xffe00, 21, A(A::Rwx, A::Cached)), Mem_space::Insert_exists);
  EXPECT_EQ(task.virt_to_phys(0xfffff000), Mword(Syscall_kva_phys));
}

TEST_F(Kernel_pages_test, unrecorded_pages_stay_empty)
{
  Mem_space task(&quota);
  ASSERT_EQ(task.map_kernel_pages(), 0);
  EXPECT_EQ(task.virt_to_phys(0xfffff000), Mem_space::No_phys);
  EXPECT_EQ(task.virt_to_phys(0xffffe000), Mem_space::No_phys);
}

TEST_F(Kernel_pages_test, map_kernel_pages_fails_without_tables_or_over_a_block)
{
  Mem_space::set_syscall_page(Address(Mword(Syscall_kva_phys) ^ Mword(Fake_ptab::Phys_xor)));
  {
    Mem_space task(&quota);
    Fake_ptab::table_budget = 1;          // the level-2 table only
    EXPECT_EQ(task.map_kernel_pages(), -1);
    EXPECT_EQ(quota.current(), 32u + 4096);
  }
  Fake_ptab::table_budget = -1;
  {
    Mem_space task(&quota);
    ASSERT_EQ(task.v_insert(0x40000000, 0xc0000, 30, A(A::R, A::Cached)), Mem_space::Insert_ok);
    EXPECT_EQ(task.map_kernel_pages(), -1);
  }
  {
    Mem_space task(&quota);
    ASSERT_EQ(task.v_insert(0x80000000, 0xffe00, 21, A(A::R, A::Cached)), Mem_space::Insert_ok);
    EXPECT_EQ(task.map_kernel_pages(), -1);
  }
  EXPECT_EQ(quota.current(), 0u);
}
