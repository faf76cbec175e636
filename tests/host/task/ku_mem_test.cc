#include "task_fakes.h"
#include "qb/err.h"
#include "qb/protocols.h"

namespace {

class Ku_mem_test : public Task_fixture
{
protected:
  void SetUp() override
  {
    Task_fixture::SetUp();
    t = new_task();
    base = quota.current();
  }
  Task *t;
  Mword base;
};

TEST_F(Ku_mem_test, range_checks)
{
  struct Case { Address addr; unsigned order; int result; } cases[] = {
    { 0x10000, 11, -QB_EINVAL },
    { 0x10000, 18, -QB_EINVAL },
    { 0xffffe000, 13, 0 },          // ends exactly at 2^32
    { 0xfffff000, 13, -QB_EINVAL }, // one page higher wraps
    { 0x11000, 13, 0 },             // 8 KiB at an address only 4 KiB aligned
    { 0x40000, 17, 0 },
  };
  for (auto const &c : cases)
    {
      qb_fpage_t fp = qb_fpage_mem(c.addr, c.order, QB_FPAGE_RW);
      EXPECT_EQ(t->alloc_ku_mem(&fp, true), c.result) << std::hex << c.addr << " " << c.order;
      if (c.result == 0)
        {
          EXPECT_EQ(fp.raw, c.addr | (c.order << 6) | QB_FPAGE_MEMORY) << "normalised, rights cleared";
        }
    }
  // The unaligned area is mapped page by page and found through its record.
  Ku_mem *k = t->find_ku_mem(0x12000, 512);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->u_addr, 0x11000u);
  EXPECT_EQ(k->size, 0x2000u);
  Mword phys;
  ASSERT_TRUE(t->v_lookup(0x12, &phys, nullptr, nullptr));
  EXPECT_EQ(phys, Fake_ptab::phys_of(reinterpret_cast<void *>(k->k_addr + 0x1000)));
  auto *bytes = reinterpret_cast<unsigned char const *>(k->k_addr);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[0x1fff], 0);
}

TEST_F(Ku_mem_test, overlap_with_a_mapped_page_undoes_the_area)
{
  ASSERT_EQ(t->v_insert(0x90000000, 0x21, 12, Page_attribs(0xe, Page_attribs::Cached)), Mem_space::Insert_ok);
  Mword before = quota.current();
  size_t blocks = Fake_task::live_ku_blocks.size();
  qb_fpage_t fp = qb_fpage_mem(0x20000, 13, 0);
  EXPECT_EQ(t->alloc_ku_mem(&fp, true), -QB_EEXIST);
  EXPECT_FALSE(t->v_lookup(0x20, nullptr, nullptr, nullptr)) << "the first page is unmapped again";
  EXPECT_EQ(quota.current(), before);
  EXPECT_EQ(Fake_task::live_ku_blocks.size(), blocks);
  EXPECT_EQ(t->find_ku_mem(0x20000, 512), nullptr);
}

TEST_F(Ku_mem_test, exhausted_memory_or_quota_leaves_nothing)
{
  Fake_task::ku_budget = 0;
  qb_fpage_t fp = qb_fpage_mem(0x20000, 12, 0);
  EXPECT_EQ(t->alloc_ku_mem(&fp, true), -QB_ENOMEM);
  EXPECT_EQ(quota.current(), base);

  Fake_task::ku_budget = 10;
  Mword tables = Task::Charge + 32 + 4096;
  // No room for the record; then room for the record but not the region.
  for (Mword room : { Mword(Task::Ku_mem_record_charge - 1), Mword(Task::Ku_mem_record_charge + 0xfff) })
    {
      Plain_quota small(tables + room);
      Task *u = Task::create(&small);
      ASSERT_TRUE(u->initialize());
      fp = qb_fpage_mem(0x20000, 12, 0);
      EXPECT_EQ(u->alloc_ku_mem(&fp, true), -QB_ENOMEM) << room;
      EXPECT_EQ(small.current(), tables) << room;
      EXPECT_EQ(u->find_ku_mem(0x20000, 512), nullptr);
      delete u;
      EXPECT_EQ(small.current(), 0u);
    }
}

TEST_F(Ku_mem_test, find_ku_mem_rules)
{
  qb_fpage_t fp = qb_fpage_mem(0x30000, 12, 0);
  ASSERT_EQ(t->alloc_ku_mem(&fp, true), 0);
  struct Case { Address addr; size_t len; bool found; } cases[] = {
    { 0x30000, 512, true },
    { 0x30e00, 512, true },
    { 0x30f00, 512, false },        // straddles the end
    { 0x30004, 200, false },        // not 8-byte aligned
    { 0x30008, 200, true },
    { 0x2fe00, 512, false },
    { 0xfffffe00, 0x400, false },   // wraps
  };
  for (auto const &c : cases)
    EXPECT_EQ(t->find_ku_mem(c.addr, c.len) != nullptr, c.found) << std::hex << c.addr;
}

TEST_F(Ku_mem_test, add_ku_mem_stops_at_a_bad_word_and_keeps_earlier_regions)
{
  size_t blocks = Fake_task::live_ku_blocks.size();
  utcb.mr[0] = Task::Op_add_ku_mem;
  EXPECT_EQ(call(t, QB_CAP_RIGHT_W, qb_msg_tag(QB_PROTO_TASK, 1, 0, 0)).raw, 0u) << "nothing to add";

  utcb.mr[1] = qb_fpage_mem(0x50000, 12, QB_FPAGE_RW).raw;
  utcb.mr[2] = 0;
  utcb.mr[3] = qb_fpage_mem(0x60000, 12, 0).raw;
  EXPECT_EQ(qb_msg_tag_label(call(t, QB_CAP_RIGHT_W, qb_msg_tag(QB_PROTO_TASK, 4, 0, 0))), -QB_EINVAL);
  EXPECT_NE(t->find_ku_mem(0x50000, 512), nullptr);
  EXPECT_EQ(t->find_ku_mem(0x60000, 512), nullptr);

  utcb.mr[1] = qb_fpage_mem(0x70000, 13, QB_FPAGE_RW).raw;
  utcb.mr[2] = qb_fpage_mem(0x80000, 12, 0).raw;
  qb_msg_tag_t r = call(t, QB_CAP_RIGHT_W, qb_msg_tag(QB_PROTO_TASK, 3, 0, 0));
  EXPECT_EQ(r.raw, qb_msg_tag(0, 2, 0, 0).raw);
  EXPECT_EQ(utcb.mr[1], 0x70000u | (13 << 6) | QB_FPAGE_MEMORY);

  utcb.mr[1] = qb_fpage_mem(0x70000, 12, 0).raw;   // already there
  EXPECT_EQ(qb_msg_tag_label(call(t, QB_CAP_RIGHT_W, qb_msg_tag(QB_PROTO_TASK, 2, 0, 0))), -QB_EEXIST);
  utcb.mr[1] = qb_fpage_obj(0x70000, 0, 0).raw;
  EXPECT_EQ(qb_msg_tag_label(call(t, QB_CAP_RIGHT_W, qb_msg_tag(QB_PROTO_TASK, 2, 0, 0))), -QB_EINVAL);

  EXPECT_EQ(Fake_task::live_ku_blocks.size(), blocks + 3);
  delete t;
  EXPECT_EQ(quota.current(), 0u);
  EXPECT_EQ(Fake_task::live_ku_blocks.size(), blocks);
}

TEST_F(Ku_mem_test, task_creation_with_a_utcb_area)
{
  alignas(4096) static unsigned char syscall_page[4096];
  Mem_space::set_syscall_page(reinterpret_cast<Address>(syscall_page));
  struct Case { unsigned words; Mword area; Kobject_iface *(*fn)(Memory_quota *, Space *, qb_msg_tag_t, qb_utcb_t *, qb_utcb_t *, int *, unsigned *); bool made; int err; unsigned reply_words; } cases[] = {
    { 2, 0, Task::factory_create, false, QB_EINVAL, 0 },
    { 3, 0, Task::factory_create, true, 0, 0 },
    { 3, qb_fpage_mem(0x10000, 18, 0).raw, Task::factory_create, false, QB_EINVAL, 0 },
    { 3, qb_fpage_mem(0xb0000, 14, QB_FPAGE_RW).raw, Task::factory_create, true, 0, 1 },
    { 1, 0, Task::factory_create_plain, true, 0, 0 },
  };
  for (auto const &c : cases)
    {
      Plain_quota q(1 << 20);
      utcb.mr[2] = c.area;
      int err = 0;
      unsigned words = 0;
      Kobject_iface *o = c.fn(&q, nullptr, qb_msg_tag(0, c.words, 0, 0), &utcb, &utcb, &err, &words);
      EXPECT_EQ(o != nullptr, c.made) << c.words << " " << std::hex << c.area;
      EXPECT_EQ(words, c.reply_words);
      if (!o)
        {
          EXPECT_EQ(err, c.err);
          EXPECT_EQ(q.current(), 0u);
          continue;
        }
      Task *n = Task::from_kobject(o);
      ASSERT_NE(n, nullptr);
      bool kernel_pages = c.fn == Task::factory_create;
      EXPECT_EQ(n->v_lookup(Mem_space::Syscall_page >> 12, nullptr, nullptr, nullptr), kernel_pages);
      if (words)
        {
          EXPECT_EQ(utcb.mr[0], 0xb0000u | (14 << 6) | QB_FPAGE_MEMORY);
          EXPECT_NE(n->find_ku_mem(0xb3e00, 512), nullptr);
        }
      delete o;
      EXPECT_EQ(q.current(), 0u);
    }
}

} // namespace
