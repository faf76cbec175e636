// The parent object of the program the root task starts: the exit report and the
// program's end with its region map, and the answers to malformed parent messages.
#include <cstdio>
#include <cstring>
#include <vector>
#include "alloc.h"
#include "app_task.h"
#include "fake_kernel.h"
#include "object_pool.h"
#include "qb/protocols.h"
#include "vum_fixture.h"

namespace {

struct Parent : Vum_test
{
  Vum::Quota top{ nullptr, 64u << 20 };
  Vum::Allocator *alloc = nullptr;
  Vum::App_task *app = nullptr;

  void SetUp() override
  {
    Vum_test::SetUp();
    alloc = new (Vum::vum_alloc()) Vum::Allocator(&top, 4u << 20, 0);
    Vum::Object_pool::get().list_head().link_after(alloc);
    app = new (Vum::vum_alloc()) Vum::App_task(*alloc, nullptr);
    Vum::Object_pool::get().register_object(app);
    Vum_output::reset();
  }
  void TearDown() override
  {
    delete app;
    delete alloc;
    EXPECT_EQ(top.reserved(), 0u);
    EXPECT_EQ(top.committed(), 0u);
    Vum_test::TearDown();
  }
  int send(std::vector<qb_umword_t> w, int proto = TAVO_PROTO_PARENT, unsigned items = 0)
  {
    qb_utcb_t *u = qb_utcb();
    std::memset(u->mr, 0, sizeof(u->mr));
    std::copy(w.begin(), w.end(), u->mr);
    return qb_msg_tag_label(Vum::Object_pool::get().handle(qb_msg_tag(proto, unsigned(w.size()), items, 0),
                                                           qb_umword_t(uintptr_t(app)) | 3, u));
  }
  std::string exit_line(unsigned long v)
  {
    char buf[80];
    std::snprintf(buf, sizeof(buf), "VUM: task %lx exited with %lu\n", (unsigned long)uintptr_t(app), v);
    return buf;
  }
};

TEST_F(Parent, MalformedMessagesChangeNothing)
{
  EXPECT_EQ(send({ 1, 0, 3 }), -38);
  EXPECT_EQ(send({ 0, 0 }), -1001);
  EXPECT_EQ(send({}), -1001);
  EXPECT_EQ(send({ 0, 0, 3 }, TAVO_PROTO_PARENT, 31), -1001);
  EXPECT_EQ(send({ 0, 1, 7 }), 0);          // another signal: answered, nothing happens
  EXPECT_EQ(send({ 0, 0, 3 }, TAVO_PROTO_RM), -39);
  EXPECT_NE(app->region_map(), nullptr);
  EXPECT_EQ(Vum_output::out, "");
}

TEST_F(Parent, ExitReportsTheValueAndEndsTheProgram)
{
  struct Case { qb_umword_t value; bool printed; };
  for (Case c : { Case{ 3, true }, Case{ 0xffffffff, true }, Case{ 0, false } })
    {
      Vum_output::reset();
      std::string const line = exit_line(c.value);
      cxx::Weak_ref<Vum::Region_map> rm;
      rm.set(app->region_map());
      ASSERT_NE(rm.get(), nullptr);
      EXPECT_EQ(send({ 0, 0, c.value }), -1000);
      EXPECT_EQ(Vum_output::out, c.printed ? line : "");
      EXPECT_EQ(rm.get(), nullptr);
      // The next program: the region map went with the old one.
      app = new (Vum::vum_alloc()) Vum::App_task(*alloc, nullptr);
      Vum::Object_pool::get().register_object(app);
    }
  EXPECT_NE(exit_line(0xffffffff).find("exited with 4294967295"), std::string::npos);
}

} // namespace
