#include "task_fakes.h"
#include "fakes/fakes.h"
#include "objects/task/root_pager_task.h"
#include "qb/protocols.h"

namespace {

class Root_pager_test : public Task_fixture {};

// One instance per run: every check on it lives in this test.
TEST_F(Root_pager_test, identity_space_served_as_a_task)
{
  Root_pager_task *rp = Root_pager_task::create(&quota);
  ASSERT_TRUE(rp->initialize());
  Mem_space *ms = rp;
  EXPECT_TRUE(ms->is_identity_space());
  EXPECT_EQ(ms->virt_to_phys(0x12345678), 0x12345678u);
  EXPECT_EQ(ms->map_max_address(), 0x100000u);

  struct Case { Mword page; Mword phys; } cases[] = {
    { 0x80123, 0x80000000 },
    { 0x00001, 0x00000000 },
    { 0xfffff, 0xc0000000 },      // nothing backs it: mapped all the same
  };
  for (auto const &c : cases)
    {
      Mword phys = 1;
      unsigned order = 0;
      Page_attribs a;
      EXPECT_TRUE(ms->v_lookup(c.page, &phys, &order, &a));
      EXPECT_EQ(order, 30u);
      EXPECT_EQ(phys, c.phys) << std::hex << c.page;
      EXPECT_EQ(a, Page_attribs(0xf, Page_attribs::Cached, 0));
    }
  EXPECT_TRUE(ms->v_lookup(0x1, nullptr, nullptr, nullptr));

  // A capability to it is a task capability, and the task protocol serves it.
  Kobject_iface *cap = static_cast<Kobject *>(rp);
  EXPECT_EQ(Task::from_kobject(cap), rp);
  EXPECT_EQ(cap->dyn_type().type, &Task::type_info);
  utcb.mr[0] = Task::Op_unmap;
  utcb.mr[1] = 0;
  utcb.mr[2] = qb_fpage_mem(0x1000, 12, 7).raw;
  EXPECT_EQ(call(cap, QB_CAP_RIGHT_W, qb_msg_tag(QB_PROTO_TASK, 3, 0, 0)).raw, qb_msg_tag(0, 3, 0, 0).raw);
  ASSERT_EQ(Fake_task::unmaps.size(), 1u);
  EXPECT_EQ(Fake_task::unmaps[0].space, static_cast<Space *>(rp));

  EXPECT_THROW(Root_pager_task::create(&quota), Fake::Kernel_stop);
}

} // namespace
