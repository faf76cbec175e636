// The kernel-info-page dump and the register lines of the information views.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "debugger/string_buffer.h"
#include "debugger/views/kinfo_text.h"

namespace {

std::string dump(Qb::Kip const *k)
{
  static char buf[4096];
  String_buffer b(buf, sizeof(buf));
  Kinfo_text::kip_dump(b, k, 0xf0002000);
  return buf;
}

struct Kinfo_text_test : ::testing::Test
{
  alignas(8) uint8_t page[0x1000] = {};
  Qb::Kip *kip = reinterpret_cast<Qb::Kip *>(page);

  void SetUp() override
  {
    kip->magic = Qb::Kip::Magic;
    kip->version = Qb::Kip::Version;
    kip->offset_version_strings = Qb::Kip::Version_text_offset / 16;
    kip->freq_cpu = 528000;
    kip->kalvo_ip = 0x81000000;
    kip->mem_info_offset = Qb::Kip::Mem_desc_offset;
    kip->mem_info_count = 3;
    std::memcpy(kip->version_text, "kestal\0abiver:3\0telv\0", 22);
  }
  Qb::Mem_desc *descs() { return reinterpret_cast<Qb::Mem_desc *>(page + Qb::Kip::Mem_desc_offset); }
};

TEST_F(Kinfo_text_test, kip_dump)
{
  descs()[0] = Qb::Mem_desc::make(0x80000000, 0x9fffffff, Qb::Mem_desc::Conventional);
  descs()[1] = Qb::Mem_desc{ 0, 0 };                          // type 0: not listed
  descs()[2] = Qb::Mem_desc::make(0, 0xffffffff, Qb::Mem_desc::Conventional, true);
  std::string t = dump(kip);
  EXPECT_NE(t.find("KIP @ 0xf0002000\nmagic: Qb"), std::string::npos) << t;
  EXPECT_NE(t.find("version: 0x87034444\nfreq_cpu: 528000kHz\n"
                   "kalvo_ip: 0000000081000000\nroot_ip:   0000000000000000\n"
                   "Memory (max 3 descriptors):\n"
                   "  1:phys [0000000080000000-00000000a0000000] Conventional\n"
                   "  3:virt [0000000000000000-0000000100000000] Conventional\n"
                   "user_ptr: 0000000000000000   acpi_rsdp_addr: 0000000000000000\n"
                   "Kernel features: abiver:3 telv\n"),
            std::string::npos) << t;
}

TEST_F(Kinfo_text_test, descriptor_words_outside_the_page_list_nothing)
{
  kip->mem_info_offset = 0xff8;
  kip->mem_info_count = 64;
  std::string t = dump(kip);
  EXPECT_NE(t.find("Memory (max 64 descriptors):\nuser_ptr"), std::string::npos) << t;
}

TEST(Kinfo_text, register_and_cache_lines)
{
  char buf[200];
  String_buffer b(buf, sizeof(buf));
  Kinfo_text::register_line(b, "Main ID", true, 0x410fc075);
  Kinfo_text::register_line(b, "TLB Lockdown Attributes Register and more and more", false, 0);
  EXPECT_STREQ(buf, ("Main ID:" + std::string(40, ' ') + "410fc075\n"
                     "TLB Lockdown Attributes Register and more and more:n/a\n").c_str());
  String_buffer c(buf, sizeof(buf));
  Kinfo_text::cache_type_line(c, 0x84448003);
  EXPECT_STREQ(buf, "  D-size: 1024   dP: 0  I-size: 512 iP: 0\n");
}

TEST(Kinfo_text, memory_type_names)
{
  EXPECT_STREQ(Kinfo_text::mem_type_name(1), "Conventional");
  EXPECT_STREQ(Kinfo_text::mem_type_name(9), "(undef)");
  EXPECT_STREQ(Kinfo_text::mem_type_name(14), "Bootloader");
  EXPECT_STREQ(Kinfo_text::mem_type_name(15), "Arch");
}

TEST(Kinfo_text, utcb_print_rows)
{
  Mword w[128];
  for (unsigned i = 0; i < 128; ++i)
    w[i] = 0x100 + i;
  static char buf[8192];
  String_buffer b(buf, sizeof(buf));
  Kinfo_text::utcb_print(b, w, "|\n");
  std::string t = buf;
  // Four registers a line; the short last row is closed by the line end too,
  // after the space that follows every register but a line's fourth.
  EXPECT_EQ(t.find("Values:|\n 0:             100  1:             101  2:             102  3:"
                   "             103|\n"), 0u) << t;
  EXPECT_NE(t.find("60:             13c 61:             13d 62:             13e |\n"
                   "Reserved:                 13f|\n"
                   "Buffers: dsc=             140|\n 0:             141"), std::string::npos) << t;
  EXPECT_NE(t.find("56:             179 57:             17a |\n"
                   "Free marker: 0000017c|\n"
                   "Error:                    17b|\n"
                   "User values:              17d              17e              17f|\n"),
            std::string::npos) << t;
  EXPECT_EQ(t.find(" 63:"), std::string::npos);    // word 63 is the reserved one
}

} // namespace
