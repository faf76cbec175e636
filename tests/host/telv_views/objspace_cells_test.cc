// The cells of the capability-table view.
#include <gtest/gtest.h>
#include <string>
#include "debugger/string_buffer.h"
#include "debugger/views/objspace_cells.h"

namespace {

std::string cell(Mword id, uint8_t flags, Mword obj_word, char const *type, unsigned escapes)
{
  char buf[64];
  String_buffer b(buf, sizeof(buf));
  Objspace_cells::cell(b, id, flags, obj_word, type, escapes);
  return buf;
}

TEST(Objspace_cells, rights_letters_and_padding)
{
  // D from the flag byte, S and W from the entry's right bits; the type name is
  // padded to seven visible characters, its colour sequences not counted.
  EXPECT_EQ(cell(6, 0x8, 0xf0001003, "\033[31mTask\033[m", 8), "00006DSW \033[31mTask\033[m   ");
  EXPECT_EQ(cell(6, 0x0, 0xf0001001, "Vlog", 0), "00006--W Vlog   ");
  EXPECT_EQ(cell(0x12345, 0xf7, 0xf0001002, "Telv", 0), "12345-S- Telv   ");   // only bit 3 is D
  EXPECT_EQ(cell(0x123456, 0x8, 0xf0001000, "Icu/Pfc", 0), "123456D-- Icu/Pfc");
  EXPECT_EQ(cell(1, 0, 0, "\033[33;1mFactory\033[m", 10).size(), 9u + 7 + 10);
}

} // namespace
