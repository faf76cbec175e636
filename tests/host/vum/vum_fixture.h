#pragma once
// What the root task's tests share: output captured from both streams, an assertion
// that throws instead of stopping, and a page allocator over host memory.
#include <gtest/gtest.h>
#include <string>
#include "debug.h"
#include "page_alloc.h"

struct Vum_assert
{
  std::string text;
};

struct Vum_exit
{
  int code;
};

struct Vum_output
{
  static std::string out, err;
  static void reset();
};

// Host memory handed to Page_alloc::get() as initial memory; everything is given
// back to the host at the end.
class Vum_test : public ::testing::Test
{
protected:
  enum : unsigned { Arena = 8u << 20 };
  void SetUp() override;
  void TearDown() override;

  qb_addr_t arena() const { return qb_addr_t(uintptr_t(_mem)); }

private:
  void *_mem = nullptr;
};
