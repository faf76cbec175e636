// DMA spaces over a fake kernel: physical bindings answer physical addresses, task
// bindings place ranges in the device's bus space and map the pages there, two spaces
// on one DMA task share its mapper, and the refusals of the protocol.
#include <cstring>
#include "dataspace.h"
#include "dma_space.h"
#include "fake_kernel.h"
#include "heap.h"
#include "object_pool.h"
#include "vum_fixture.h"

using Vum::Dma_space;

namespace {

bool same_task = false;
// The received "DMA task" is a client's gate: what is sent there reaches the client,
// and a call waits for the client's answer unless its timeouts are zero.
bool client_gate = false;
std::vector<Fake_kernel::Call> to_client;

// Memory without a physical address of its own, like the page-wise kind.
struct Paged : Vum::Dataspace
{
  Paged() : Dataspace(0x4000, R | W, 12, 0, ~0u) {}
  Address address(qb_umword_t, unsigned, qb_addr_t, qb_addr_t, qb_addr_t) override { return Address::error(-22); }
  long copy_address(qb_umword_t, unsigned, char **, qb_umword_t *) override { return -22; }
  long allocate(qb_umword_t, qb_umword_t, unsigned) override { return 0; }
  bool is_static() const override { return false; }
  long clear(qb_umword_t, qb_umword_t) override { return 0; }
  char const *type_name() const override { return "Paged"; }
};

qb_msg_tag_t kernel(Fake_kernel::Call const &c, qb_utcb_t *u)
{
  if (client_gate && (c.sel & QB_CAP_MASK) == Vum::Object_pool::Rcv_cap)
    {
      to_client.push_back(c);
      if (qb_timeout_snd(c.to) != QB_TIMEOUT_ZERO || qb_timeout_rcv(c.to) != QB_TIMEOUT_ZERO)
        throw Fake_kernel::Stopped{ "the root task waits for a client" };
      u->error = QB_IPC_RETIMEOUT;
      return qb_msg_tag_from_raw(QB_MSG_TAG_ERROR);
    }
  if (c.proto() == QB_PROTO_TASK && c.mr.at(0) == 2 && qb_msg_tag_words(c.tag) == 3)
    return qb_msg_tag(same_task ? 1 : 0, 0, 0, 0);
  return qb_msg_tag(0, 0, 0, 0);
}

struct Dma : Vum_test
{
  Vum::Q_alloc *heap;
  Vum::Dataspace_static *ds;   // fake addresses: nothing here touches its memory
  qb_utcb_t *u = &Fake_kernel::utcb;

  void SetUp() override
  {
    Vum_test::SetUp();
    same_task = client_gate = false;
    to_client.clear();
    Fake_kernel::answer = kernel;
    heap = new Vum::Q_alloc(nullptr, ~size_t(0));
    ds = new (*heap) Vum::Dataspace_static(0x80400000, 0x10000, Vum::Dataspace::R | Vum::Dataspace::W, 12);
  }
  void TearDown() override
  {
    delete ds;
    EXPECT_EQ(heap->pages(), 0u) << "every mapping record is freed";
    delete heap;
    Vum_test::TearDown();
  }

  Dma_space *space() { return new (*heap) Dma_space(*heap); }

  qb_msg_tag_t call(Dma_space *s, std::vector<qb_umword_t> words, std::vector<qb_umword_t> item = {},
                    unsigned rights = QB_CAP_RIGHT_W)
  {
    std::memset(u->mr, 0, sizeof(u->mr));
    std::copy(words.begin(), words.end(), u->mr);
    std::copy(item.begin(), item.end(), u->mr + words.size());
    // Through the server loop's handler, which turns thrown errors into replies.
    return Vum::Object_pool::get().handle(
      qb_msg_tag(TAVO_PROTO_DMA_SPACE, unsigned(words.size()), unsigned(item.size() / 2), 0),
      qb_umword_t(uintptr_t(s)) | rights, u);
  }
  std::vector<qb_umword_t> ds_item(Vum::Dataspace *d, unsigned rights = QB_CAP_RIGHT_W)
  { return { QB_RCV_ITEM_CAP_LOCAL_ID, qb_umword_t(uintptr_t(d)) | rights }; }
  // map: {0, -, offset (64-bit), size, attributes, direction}
  int map(Dma_space *s, qb_umword_t offset, qb_umword_t size, Vum::Dataspace *d = nullptr,
          unsigned ds_rights = QB_CAP_RIGHT_W)
  { return qb_msg_tag_label(call(s, { 0, 0, offset, 0, size, 0, 0 }, ds_item(d ? d : ds, ds_rights))); }
  int unmap(Dma_space *s, qb_uint64_t bus)
  { return qb_msg_tag_label(call(s, { 1, 0, qb_umword_t(bus), qb_umword_t(bus >> 32), 0, 0, 0 })); }
  qb_uint64_t bus() const { return qb_uint64_t(u->mr[2]) | qb_uint64_t(u->mr[3]) << 32; }
  std::vector<qb_umword_t> const task_item{ QB_RCV_ITEM_CAP_MAPPED, 0 };
};

} // namespace

TEST_F(Dma, PhysicalBinding)
{
  Dma_space *s = space();
  ASSERT_EQ(qb_msg_tag_label(call(s, { 2, Dma_space::Phys_space })), 0);
  ASSERT_EQ(map(s, 0x1010, 100), 0);
  EXPECT_EQ(bus(), 0x80401010u);
  EXPECT_EQ(u->mr[0], 100u);
  EXPECT_EQ(map(s, 0x1050, 4), -17) << "overlaps the first mapping";
  ASSERT_EQ(map(s, 0xff00, 0x1000), 0);
  EXPECT_EQ(u->mr[0], 0x100u) << "cut to what the dataspace has";
  EXPECT_EQ(map(s, 0x10000, 4), -34);

  EXPECT_EQ(unmap(s, 0x80401020), 0) << "any address inside releases the whole mapping";
  EXPECT_EQ(unmap(s, 0x80401020), -2);
  EXPECT_EQ(map(s, 0x1050, 4), 0) << "the range is free again";
  delete s;
}

TEST_F(Dma, Refusals)
{
  Dma_space *s = space();
  auto *paged = new (*heap) Paged();
  EXPECT_EQ(map(s, 0, 4), -22) << "unbound";
  EXPECT_EQ(unmap(s, 0), -22) << "unbound";
  EXPECT_EQ(qb_msg_tag_label(call(s, { 3 })), -2) << "clear while unbound";
  EXPECT_EQ(qb_msg_tag_label(call(s, { 2, 0x2 }, {}, 0)), -1) << "set_space needs W";
  EXPECT_EQ(qb_msg_tag_label(call(s, { 3 }, {}, 0)), -1) << "clear_space needs W";
  EXPECT_EQ(qb_msg_tag_label(call(s, { 2, 0 }, ds_item(ds))), -22) << "a DMA task must be a capability";
  EXPECT_EQ(qb_msg_tag_label(call(s, { 2, 0 })), -22);
  ASSERT_EQ(qb_msg_tag_label(call(s, { 2, Dma_space::Phys_space })), 0);
  EXPECT_EQ(map(s, 0, 4, ds, 0), -1) << "the dataspace capability needs W";
  EXPECT_EQ(map(s, 0, 4, paged), -22) << "page-wise memory has no physical address";
  EXPECT_EQ(qb_msg_tag_label(call(s, { 0, 0, 0, 0, 4, 0, 0 }, task_item)), -22) << "not one of our dataspaces";
  EXPECT_EQ(qb_msg_tag_label(call(s, { 0, 0, 0, 0, 4 }, ds_item(ds))), -1001);
  EXPECT_EQ(qb_msg_tag_label(call(s, { 9 })), -38);
  EXPECT_EQ(qb_msg_tag_label(s->dispatch(qb_msg_tag(-77, 1, 0, 0), 0, u)), -39);
  EXPECT_EQ(qb_msg_tag_label(call(s, { 3 })), 0);
  EXPECT_FALSE(s->bound());
  delete s;
  delete paged;
}

TEST_F(Dma, TaskBindingPlacesAndMapsPages)
{
  Dma_space *s = space();
  ASSERT_EQ(qb_msg_tag_label(call(s, { 2, 0 }, task_item)), 0);
  // The copy of the DMA task's capability the mapper keeps.
  auto copies = Fake_kernel::calls_to(Vum::Object_pool::Own_task);
  ASSERT_FALSE(copies.empty());
  qb_cap_sel_t const task = copies.back().mr.at(1) & QB_CAP_MASK;
  Fake_kernel::calls.clear();

  ASSERT_EQ(map(s, 0x1010, 100), 0);
  EXPECT_EQ(bus(), 0x100010u) << "the lowest page of the bus range, plus the offset in the page";
  EXPECT_EQ(u->mr[0], 100u);
  auto maps = Fake_kernel::calls_to(task);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].mr.at(0), 0u);
  EXPECT_EQ(maps[0].mr.at(1), 0x100000u) << "at the bus address";
  EXPECT_EQ(maps[0].mr.at(2) & ~0xfffu, 0x80401000u) << "the dataspace page holding the offset";
  EXPECT_EQ((maps[0].mr.at(2) >> 6) & 0x3f, 12u);

  ASSERT_EQ(map(s, 0, 0x3000), 0);
  EXPECT_EQ(bus(), 0x104000u) << "0x3000 bytes want a 16 KiB-aligned place after the first";
  EXPECT_EQ(map(s, 0x10000, 1), -34);

  Fake_kernel::calls.clear();
  EXPECT_EQ(unmap(s, 0x100050), 0);
  auto unmaps = Fake_kernel::calls_to(task);
  ASSERT_EQ(unmaps.size(), 1u);
  EXPECT_EQ(unmaps[0].mr.at(0), 1u);
  EXPECT_EQ(unmaps[0].mr.at(2), 0x100000u | 12u << 6 | QB_FPAGE_MEMORY | 0x7);
  delete s;
}

TEST_F(Dma, SpacesOnOneTaskShareItsMapper)
{
  Dma_space *a = space(), *b = space();
  ASSERT_EQ(qb_msg_tag_label(call(a, { 2, 0 }, task_item)), 0);
  qb_cap_sel_t const task = Fake_kernel::calls_to(Vum::Object_pool::Own_task).back().mr.at(1) & QB_CAP_MASK;
  same_task = true;
  ASSERT_EQ(qb_msg_tag_label(call(b, { 2, 0 }, task_item)), 0);
  ASSERT_EQ(map(a, 0, 0x1000), 0);
  EXPECT_EQ(bus(), 0x100000u);
  ASSERT_EQ(map(b, 0, 0x1000), 0);
  EXPECT_EQ(bus(), 0x102000u) << "one bus space for both (a page has bit length 13: 8 KiB-aligned)";
  EXPECT_EQ(unmap(b, 0x100000), -2) << "a space releases only its own mappings";

  Fake_kernel::calls.clear();
  delete a;
  auto gone = Fake_kernel::calls_to(task);
  ASSERT_EQ(gone.size(), 1u) << "only a's page leaves the device's space";
  EXPECT_EQ(gone[0].mr.at(2) & ~0xfffu, 0x100000u);
  EXPECT_EQ(unmap(b, 0x102000), 0) << "b's mapping is intact";

  ASSERT_EQ(map(b, 0, 0x1000), 0);
  ASSERT_EQ(qb_msg_tag_label(call(b, { 2, Dma_space::Phys_space })), 0) << "re-binding releases first";
  EXPECT_EQ(unmap(b, 0x80400000), -2);
  delete b;
}

TEST_F(Dma, AClientGateIsNoDmaTask)
{
  Dma_space *s = space();
  client_gate = true;
  EXPECT_EQ(qb_msg_tag_label(call(s, { 2, 0 }, task_item)), -22);
  EXPECT_FALSE(s->bound());
  for (auto const &c : to_client)
    EXPECT_EQ(qb_msg_tag_items(c.tag), 0u) << "nothing of the root task's goes to the client";
  EXPECT_TRUE(Fake_kernel::calls_to(Vum::Object_pool::Own_task).empty()) << "no copy of the gate is kept";
  EXPECT_EQ(map(s, 0, 0x1000), -22) << "still unbound";

  client_gate = false;
  EXPECT_EQ(qb_msg_tag_label(call(s, { 2, 0 }, task_item)), 0) << "a kernel task still binds";
  EXPECT_EQ(map(s, 0, 0x1000), 0);
  delete s;
}
