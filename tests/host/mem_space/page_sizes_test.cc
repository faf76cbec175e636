// The list of page sizes and the table of the largest usable order.
#include <gtest/gtest.h>
#include "fakes/fakes.h"
#include "mem_space_fakes.h"

namespace {
struct Page_sizes_test : ::testing::Test
{
  void SetUp() override { Fake::reset(); Mem_space::reset_for_test(); }
  void TearDown() override { Mem_space::reset_for_test(); }
};

template<typename F>
std::string stop_text(F f)
{
  try { f(); }
  catch (Fake::Kernel_stop const &e) { return e.what(); }
  return "";
}
}

TEST_F(Page_sizes_test, start_up_registers_1g_2m_4k_largest_first)
{
  Mem_space::init_page_sizes();
  ASSERT_EQ(Mem_space::num_page_sizes(), 3u);
  EXPECT_EQ(Mem_space::page_size(0), 30u);
  EXPECT_EQ(Mem_space::page_size(1), 21u);
  EXPECT_EQ(Mem_space::page_size(2), 12u);
  Mem_space::Page_order const *t = Mem_space::page_order_table();
  for (unsigned i = 0; i <= 64; ++i)
    EXPECT_EQ(t[i], i < 12 ? 0u : i < 21 ? 12u : i < 30 ? 21u : 30u) << i;
}

TEST_F(Page_sizes_test, duplicates_are_ignored_and_the_list_is_bounded)
{
  Mem_space::add_page_size(12);
  Mem_space::add_page_size(16);
  Mem_space::add_page_size(12);
  Mem_space::add_page_size(24);
  EXPECT_EQ(Mem_space::num_page_sizes(), 3u);
  EXPECT_EQ(Mem_space::page_order_table()[20], 16u);
  EXPECT_EQ(Mem_space::page_order_table()[64], 24u);
  Mem_space::add_page_size(30);
  EXPECT_EQ(stop_text([] { Mem_space::add_page_size(20); }),
            "Assertion failed: _num_glbl_page_sizes + 1 < Max_num_global_page_sizes");
}

TEST_F(Page_sizes_test, the_base_page_comes_first_and_the_list_closes)
{
  EXPECT_EQ(stop_text([] { Mem_space::add_page_size(21); }),
            "Assertion failed: _glbl_page_sizes[_num_glbl_page_sizes] <= Page_order(Config::PAGE_SHIFT)");
  Mem_space::reset_for_test();
  Mem_space::init_page_sizes();
  Mem_space::finish_page_sizes();
  EXPECT_EQ(stop_text([] { Mem_space::add_page_size(16); }),
            "Assertion failed: !_glbl_page_sizes_finished");
}
