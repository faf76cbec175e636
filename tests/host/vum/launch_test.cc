// The start of the init program: the runtime's image, stack, UTCB area and info page
// in the new task's region map, the start records on its stack, the capabilities
// mapped in order, and the first thread set up and started; a missing runtime named.
#include <cstdlib>
#include <cstring>
#include "alloc.h"
#include "app_task.h"
#include "dataspace.h"
#include "fake_kernel.h"
#include "launch.h"
#include "name_space.h"
#include "object_pool.h"
#include "prog_elf.h"
#include "qb/protocols.h"
#include "sys/exceptions.h"
#include "sys/start_stack.h"
#include "vum_fixture.h"

namespace {

using namespace Prog_elf;

struct Launch : Vum_test
{
  Vum::Quota top{ nullptr, 64u << 20 };
  Vum::Allocator *alloc = nullptr;
  Vum::App_task *app = nullptr;
  Vum::Name_space *root = nullptr, *rom = nullptr;
  Vum::Dataspace *runtime = nullptr, *kip = nullptr;
  void *runtime_mem = nullptr, *kip_mem = nullptr;

  void SetUp() override
  {
    Vum_test::SetUp();
    alloc = new (Vum::vum_alloc()) Vum::Allocator(&top, 8u << 20, 0);
    Vum::Object_pool::get().list_head().link_after(alloc);
    app = new (Vum::vum_alloc()) Vum::App_task(*alloc, nullptr);
    root = new (alloc->heap()) Vum::Name_space();
    rom = new (alloc->heap()) Vum::Name_space();
    alloc->link_after(root);
    alloc->link_after(rom);
    kip_mem = std::aligned_alloc(0x1000, 0x1000);
    kip = new (Vum::vum_alloc()) Vum::Dataspace_static(qb_addr_t(uintptr_t(kip_mem)), 0x1000, Vum::Dataspace::R, 12);
    root->add_static_obj("kip", kip, 0x805);
    root->add_static_obj("rom", rom, 0);
  }
  void TearDown() override
  {
    delete app;
    delete runtime;
    delete kip;
    delete alloc;
    std::free(runtime_mem);
    std::free(kip_mem);
    Vum_test::TearDown();
  }
  void add_runtime()
  {
    Elf_spec s = program();
    s.segs[3].data = words({ 3, 12, 0xb1000000, 4, 12, 0xaffff000 });
    s.segs[3].memsz = 24;
    auto const f = build(s);
    runtime_mem = std::aligned_alloc(0x1000, (f.size() + 0xfff) & ~size_t(0xfff));
    std::memcpy(runtime_mem, f.data(), f.size());
    runtime = new (Vum::vum_alloc()) Vum::Dataspace_static(qb_addr_t(uintptr_t(runtime_mem)), qb_umword_t(f.size()),
                                                          Vum::Dataspace::R | Vum::Dataspace::X, 12);
    rom->add_static_obj("tavo", runtime, 0x805);
  }
  Vum::Launch_params params(char const *args)
  {
    Vum::Launch_params p;
    p.path = Vum::Text{ "rom/hello", 9 };
    p.args = Vum::Text{ args, std::strlen(args) };
    return p;
  }
};

TEST_F(Launch, StartsTheRuntimeWithItsRecordsAndCapabilities)
{
  add_runtime();
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *u) {
    if (c.proto() == QB_PROTO_FACTORY)
      u->mr[0] = 0;
    return qb_msg_tag(0, 0, 0, 0);
  };
  Vum::launch(*app, *alloc, *root, params("a \"b c\""));

  auto &map = app->region_map()->rm_map();
  auto const *stack = map.find_region(0xb1000000);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->key.end, 0xb10fffffu);
  EXPECT_EQ(std::string(stack->name, stack->name_len), "[stack]");
  ASSERT_NE(map.find_region(0xb3000000), nullptr);
  EXPECT_EQ(map.find_region(0xb3000000)->handler.flags & 0x800, 0x800);
  ASSERT_NE(map.find_region(0xaffff000), nullptr);
  EXPECT_EQ(map.find_region(0xaffff000)->handler.ds.get(), kip);
  EXPECT_EQ(map.find_region(0xaffff000)->handler.flags, 5);
  ASSERT_NE(map.find_region(0x10000), nullptr);

  // The kernel calls: task, thread, the maps in order, control, run, start.
  std::vector<qb_umword_t> map_dsts;
  Fake_kernel::Call const *control = nullptr, *ex_regs = nullptr;
  std::vector<Fake_kernel::Call> const &calls = Fake_kernel::calls;
  std::vector<std::vector<qb_umword_t>> creates;
  for (auto const &c : calls)
    {
      if (c.proto() == QB_PROTO_FACTORY && (c.mr.at(0) == qb_umword_t(-11) || c.mr.at(0) == qb_umword_t(-12)))
        creates.push_back(c.mr);
      if (c.proto() == QB_PROTO_TASK && (c.sel & ~0xfffu) == (app->task_cap & ~0xfffu) && c.mr.at(0) == 0)
        map_dsts.push_back(c.mr.at(1) & ~0xfffu);
      if (c.proto() == QB_PROTO_THREAD && c.mr.at(0) == 0x1210000)
        control = &c;
      if (c.proto() == QB_PROTO_THREAD && (c.mr.at(0) & 0xffff) == 1)
        ex_regs = &c;
    }
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0][0], qb_umword_t(-11));
  EXPECT_EQ(creates[0][1], 0x40003u);
  EXPECT_EQ(creates[0][2], 0xb3000000u | (12u << 6) | 0x10 | QB_FPAGE_MEMORY);
  EXPECT_EQ(creates[1][0], qb_umword_t(-12));
  std::vector<qb_umword_t> const want = { 0x1000, 0x2000, 0x3000, 0x7000, 0x13000, 0x5000, 0x10000, 0x11000,
                                          0x14000, 0x16000, 0x17000 };   // then kip and rom
  EXPECT_EQ(map_dsts, want);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->mr.at(1), 0x10000u);
  EXPECT_EQ(control->mr.at(2), 0x10000u);
  EXPECT_EQ(control->mr.at(5), 0xb3000000u);
  ASSERT_NE(ex_regs, nullptr);
  EXPECT_EQ(ex_regs->mr.at(0), 0x1000001u);
  EXPECT_EQ(ex_regs->mr.at(1), 0x10100u);
  qb_addr_t const sp = ex_regs->mr.at(2);
  EXPECT_EQ(sp & 7, 0u);

  // The stack as the runtime will read it: the task's addresses translated.
  char *page;
  qb_umword_t len;
  Vum::Dataspace *ds = stack->handler.ds.get();
  ASSERT_EQ(ds->copy_address(0xff000, Vum::Dataspace::R, &page, &len), 0);
  auto local = [&](qb_addr_t a) { return page + (a - 0xb10ff000); };
  auto const *w = reinterpret_cast<qb_umword_t const *>(local(sp));
  ASSERT_EQ(w[0], 3u);
  EXPECT_STREQ(local(w[1]), "rom/hello");
  EXPECT_STREQ(local(w[2]), "a");
  EXPECT_STREQ(local(w[3]), "b c");
  EXPECT_EQ(w[4], 0u);
  Tavo::Start_info si;
  ASSERT_TRUE(Tavo::parse_initial_stack(const_cast<qb_umword_t *>(w), &si));
  auto const *env = reinterpret_cast<Tavo::Env const *>(local(qb_addr_t(uintptr_t(si.env))));
  auto const *aux = reinterpret_cast<Tavo::Aux const *>(local(qb_addr_t(uintptr_t(si.aux))));
  EXPECT_EQ(si.kip, 0xaffff000u);
  EXPECT_EQ(env->rm, 0x10000u);
  EXPECT_EQ(env->parent, 0x13000u);
  EXPECT_EQ(env->first_free_cap, 0x18u);
  EXPECT_EQ(env->first_free_utcb, 0xb3000200u);
  EXPECT_EQ(aux->binary, w[1]);
  EXPECT_EQ(aux->base_addr, 0xffffffffu);
  EXPECT_EQ(aux->dbg_lvl, 2u);
  auto const *caps = reinterpret_cast<Tavo::Env_cap_entry const *>(local(env->caps));
  EXPECT_STREQ(caps[0].name, "kip");
  EXPECT_EQ(caps[0].cap, 0x16000u);
  EXPECT_STREQ(caps[1].name, "rom");
  EXPECT_TRUE(caps[2].is_end());
}

TEST_F(Launch, AMissingRuntimeIsNamed)
{
  try
    {
      Vum::launch(*app, *alloc, *root, params(""));
      FAIL();
    }
  catch (Qb::Runtime_error const &e)
    {
      EXPECT_EQ(e.err_no(), -2);
      EXPECT_STREQ(e.extra_str(), "rom/tavo");
    }
}

TEST_F(Launch, AThreadThatDoesNotStartFailsTheLaunch)
{
  add_runtime();
  Fake_kernel::answer = [](Fake_kernel::Call const &c, qb_utcb_t *u) {
    if (c.proto() == QB_PROTO_FACTORY)
      u->mr[0] = 0;
    if (c.proto() == QB_PROTO_THREAD && (c.mr.at(0) & 0xffff) == 1)
      return qb_msg_tag(-22, 0, 0, 0);
    return qb_msg_tag(0, 0, 0, 0);
  };
  EXPECT_THROW(Vum::launch(*app, *alloc, *root, params("")), Qb::Runtime_error);
}

} // namespace
