// The framebuffer: set up from VBE blocks (a 1024x768 mode at 32 bits per pixel), its
// failures, and what the graphics-output protocol answers.
#include <cstring>
#include "fake_kernel.h"
#include "heap.h"
#include "name_space.h"
#include "page_alloc.h"
#include "vesa_fb.h"
#include "vum_fixture.h"

using Vum::Vesa_fb;

namespace {

unsigned kalvo_items = 1;

qb_msg_tag_t kernel(Fake_kernel::Call const &, qb_utcb_t *) { return qb_msg_tag(0, 0, kalvo_items, 0); }

struct Fb : Vum_test
{
  unsigned char controller[0x20] = {}, mode[0x40] = {};
  qb_utcb_t *u = &Fake_kernel::utcb;

  void SetUp() override
  {
    Vum_test::SetUp();
    kalvo_items = 1;
    Fake_kernel::answer = kernel;
    Vum_output::reset();
    put16(mode, 0x10, 4096);
    put16(mode, 0x12, 1024);
    put16(mode, 0x14, 768);
    mode[0x19] = 32;
    unsigned char const layout[] = { 8, 16, 8, 8, 8, 0 };
    std::memcpy(mode + 0x1f, layout, sizeof layout);
    base(0x90010000);
    put16(controller, 0x12, 0x30);   // 3 MiB
  }
  static void put16(unsigned char *b, unsigned at, unsigned v) { b[at] = v & 0xff; b[at + 1] = v >> 8; }
  void base(qb_uint64_t a) { std::memcpy(mode + 0x28, &a, 8); }
  Vum::Q_alloc heap{ nullptr, ~size_t(0) };
  Vum::Name_space *ns = nullptr;

  void TearDown() override
  {
    delete ns;
    Vum_test::TearDown();
  }
  Vum::Name_space &root()
  {
    if (!ns)
      ns = new (heap) Vum::Name_space();
    return *ns;
  }
  Vesa_fb *create() { return Vesa_fb::create(controller, sizeof controller, mode, sizeof mode, root()); }
  bool entered() { return root().find(Vum::Text{ "vesa", 4 }); }

  qb_msg_tag_t call(Vesa_fb &fb, std::vector<qb_umword_t> words)
  {
    std::memset(u->mr, 0, sizeof(u->mr));
    std::copy(words.begin(), words.end(), u->mr);
    return fb.dispatch(qb_msg_tag(TAVO_PROTO_GOOS, unsigned(words.size()), 0, 0), 0, u);
  }
};

} // namespace

TEST_F(Fb, SetUpFailures)
{
  EXPECT_EQ(Vesa_fb::create(nullptr, 0, mode, sizeof mode, root()), nullptr);
  EXPECT_EQ(Vum_output::err, "") << "no VBE blocks: nothing at all";
  base(0x100000000ull);
  create();
  EXPECT_EQ(Vum_output::err, "VESA video memory outside of mappable range\n");
  base(0x90010000);
  kalvo_items = 0;
  Vum_output::reset();
  create();
  EXPECT_EQ(Vum_output::err, "No fpage received\n");
  EXPECT_FALSE(entered());
}

TEST_F(Fb, SetUpEntersVesa)
{
  qb_uint64_t const old_max = Vum::Pages::max_addr;
  Vum::Pages::max_addr = 0x88100000;
  Vesa_fb *fb = create();
  Vum::Pages::max_addr = old_max;
  ASSERT_NE(fb, nullptr);
  EXPECT_TRUE(entered());
  EXPECT_NE(Vum_output::out.find("  VESAFB: [C:"), std::string::npos) << Vum_output::out;
  EXPECT_NE(Vum_output::out.find("] @90010000 (size=30)\n"), std::string::npos) << Vum_output::out;
  // The window above the RAM, 2 MiB-aligned, 4 MiB for the 64 KiB offset and 3 MiB.
  bool mapped = false;
  for (auto const &c : Fake_kernel::calls_to(0x4000))
    mapped |= c.mr.size() > 1 && (c.mr.at(1) & ~0xfffu) == 0x90000000u;
  EXPECT_TRUE(mapped) << "the physical range from its 2 MiB boundary";
  delete ns;
  ns = nullptr;
  delete fb;
}

TEST_F(Fb, Protocol)
{
  Vum::Vbe_screen s;
  ASSERT_EQ(Vum::parse_vbe(controller, sizeof controller, mode, sizeof mode, &s), Vum::Vbe_result::Ok);
  Vesa_fb fb(s);
  qb_msg_tag_t r = call(fb, { 0 });
  ASSERT_EQ(qb_msg_tag_words(r), 8u);
  EXPECT_EQ(std::vector<qb_umword_t>(u->mr, u->mr + 5), (std::vector<qb_umword_t>{ 1024, 768, 1, 0, 0 }));
  EXPECT_EQ(u->mr[5], 0x08081008u) << "red 8 at 16, green 8 at 8";
  EXPECT_EQ(reinterpret_cast<unsigned char *>(u->mr)[28], 4u);
  // A one-word request over words an earlier message left: none of them goes back.
  u->mr[0] = 0;
  u->mr[7] = 0xdeadbeef;
  fb.dispatch(qb_msg_tag(TAVO_PROTO_GOOS, 1, 0, 0), 0, u);
  EXPECT_EQ(u->mr[7], 4u) << "the pixel size word is all the reply's own";

  r = call(fb, { 6, 0 });
  ASSERT_EQ(qb_msg_tag_words(r), 12u);
  EXPECT_EQ(u->mr[4], 1024u);
  EXPECT_EQ(u->mr[5], 768u);
  EXPECT_EQ(u->mr[6], 0x10000u) << "the offset from the 2 MiB boundary";
  EXPECT_EQ(u->mr[7], 4096u);

  r = call(fb, { 1, 0 });
  ASSERT_EQ(qb_msg_tag_items(r), 1u);
  EXPECT_EQ(u->mr[1], 0x30u) << "no buffer registered yet";
  fb.set_buffer(nullptr, 0x123000);
  call(fb, { 1, 0 });
  EXPECT_EQ(u->mr[1], 0x123035u);

  struct Case { std::vector<qb_umword_t> words; int label; } const cases[] = {
    { { 1, 1 }, -34 }, { { 6, 1 }, -34 }, { { 1 }, -1001 }, { { 7, 0 }, -1001 },
    { { 9, 1, 0, 0, 0, 0 }, -34 }, { { 9, 0, 0, 0, 0, 0 }, -38 }, { { 10, 0, 0, 0, 0 }, -38 },
    { { 3 }, -38 }, { { 42 }, -38 },
  };
  for (auto const &c : cases)
    EXPECT_EQ(qb_msg_tag_label(call(fb, c.words)), c.label) << c.words[0];
  EXPECT_EQ(qb_msg_tag_label(fb.dispatch(qb_msg_tag(-77, 1, 0, 0), 0, u)), -39);
}
