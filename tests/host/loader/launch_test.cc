// Starting the in-task runtime in a new task over a recording app model and the fake
// kernel: the runtime's file, the stack with its strings and start records, the
// region-map attaches, the task and thread created, the capabilities mapped in order,
// the thread paged by its region map and started; failures stop the launch and
// release what it held.
#include <gtest/gtest.h>
#include <cstring>
#include "fake_kernel.h"
#include "loader/remote_app_model.h"
#include "prog_elf.h"
#include "qb/protocols.h"
#include "recording_app_model.h"
#include "sys/start_stack.h"

namespace {

using namespace Prog_elf;

struct Window_backing : Ldr::Stack_backing
{
  std::vector<std::pair<qb_umword_t, qb_umword_t>> allocs;
  long fail_with = 0;
  bool released = false;
  long allocate(qb_umword_t offset, qb_umword_t size) override
  {
    allocs.push_back({ offset, size });
    return fail_with;
  }
  void release(void *) override { released = true; }
};

// The launch hooks over a recording model for files and the target's region map.
struct Launch_model : Ldr::Remote_app_model
{
  Recording_app_model rec;
  Window_backing backing;
  std::vector<char> window;
  std::vector<Ldr::Initial_cap> initial{ { "rom", 0x30000 }, { "a-very-long-capability-name", 0x31000 } };
  std::vector<std::string> opened;
  qb_cap_sel_t dbg = QB_INVALID_CAP;

  // A file arrives with a reference of its own.
  qb_cap_sel_t open_file(char const *path) override
  {
    opened.push_back(path);
    qb_cap_sel_t const f = rec.open_file(path);
    ++rec.refs;
    return f;
  }
  qb_umword_t ds_size(qb_cap_sel_t ds) override { return rec.ds_size(ds); }
  void const *attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset) override
  { return rec.attach_temporary(ds, size, offset); }
  void detach_temporary(void const *a, qb_umword_t s) override { rec.detach_temporary(a, s); }
  qb_cap_sel_t alloc_ds(qb_umword_t size) override { return rec.alloc_ds(size); }
  void copy_ds(qb_cap_sel_t d, qb_umword_t doff, qb_cap_sel_t s, qb_umword_t soff, qb_umword_t n) override
  { rec.copy_ds(d, doff, s, soff, n); }
  long reserve_prog_area(qb_addr_t *start, qb_umword_t size, qb_umword_t flags, unsigned char align) override
  { return rec.reserve_prog_area(start, size, flags, align); }
  void attach_to_prog(qb_addr_t addr, qb_umword_t size, qb_cap_sel_t ds, qb_umword_t ds_offs, qb_umword_t flags,
                      char const *name, unsigned char align, qb_umword_t file_offs, char const *err) override
  { rec.attach_to_prog(addr, size, ds, ds_offs, flags, name, align, file_offs, err); }
  bool all_segs_cow() override { return false; }
  void take_ref(qb_cap_sel_t c) override { rec.take_ref(c); }
  void release_ref(qb_cap_sel_t c) override { rec.release_ref(c); }

  Ldr::Remote_stack *alloc_app_stack(qb_umword_t size, qb_cap_sel_t *ds) override
  {
    window.assign(size, 0);
    *ds = 0x50000;
    return new Ldr::Remote_stack(backing, window.data(), size, prog_info.stack_top);
  }
  void get_task_caps(Ldr::Remote_app_std_caps *c) override
  {
    c->factory = 0x20000;
    c->task = 0x21000;
    c->thread = 0x22000;
    c->parent = 0x23000;
    c->mem_alloc = 0x24000;
    c->scheduler = 0x25000;
    c->rm = 0x26000;
    c->log = 0x27000;
    c->kip_ds = 0x28000;
    c->dbg_events = dbg;
  }
  unsigned initial_caps(Ldr::Initial_cap const **list) override
  {
    *list = initial.data();
    return unsigned(initial.size());
  }
  char *local(qb_addr_t a) { return window.data() + (a - (prog_info.stack_top - prog_info.stack_size)); }
};

struct Launch : ::testing::Test
{
  Launch_model am;
  char const *argv[3] = { "rom/hello", "a b", "" };
  char const *envp[1] = { "HOME=/" };

  void SetUp() override
  {
    Fake_kernel::reset();
    prepare(am);
    Fake_kernel::answer = [](Fake_kernel::Call const &, qb_utcb_t *u) {
      u->mr[0] = 0;
      return qb_msg_tag(0, 0, 0, 0);
    };
  }
  void prepare(Launch_model &m)
  {
    Elf_spec s = program();
    s.segs[3].data = words({ 3, 12, 0x81000000, 2, 12, 0x4000, 4, 12, 0xaffff000 });
    s.segs[3].memsz = 36;
    m.rec.add_file(build(s), "rom/tavo");
    m.args = argv;
    m.num_args = 3;
    m.envs = envp;
    m.num_envs = 1;
  }
};

TEST_F(Launch, StartsTheRuntimeWithItsRecordsAndCapabilities)
{
  am.dbg = 0x29000;
  Ldr::Loader::start(am);
  EXPECT_EQ(am.opened, std::vector<std::string>{ "rom/tavo" });
  EXPECT_TRUE(am.backing.released);
  EXPECT_EQ(am.rec.refs, 0);

  // The stack, the UTCB area (only reserved) and the info page in the new task.
  auto const &at = am.rec.attaches;
  auto find = [&](qb_addr_t a) -> Attach_call const * {
    for (auto const &c : at)
      if (c.addr == a)
        return &c;
    return nullptr;
  };
  ASSERT_NE(find(0x81000000), nullptr);
  EXPECT_EQ(find(0x81000000)->size, 0x4000u);
  EXPECT_EQ(find(0x81000000)->ds, 0x50000u);
  EXPECT_EQ(find(0x81000000)->flags, 6u);
  ASSERT_NE(find(0xb3000000), nullptr);
  EXPECT_TRUE(qb_cap_is_invalid(find(0xb3000000)->ds));
  ASSERT_NE(find(0xaffff000), nullptr);
  EXPECT_EQ(find(0xaffff000)->ds, 0x28000u);
  EXPECT_EQ(find(0xaffff000)->flags, 5u);

  std::vector<qb_umword_t> map_dsts, map_srcs;
  Fake_kernel::Call const *control = nullptr, *ex_regs = nullptr, *run = nullptr;
  std::vector<std::vector<qb_umword_t>> creates;
  for (auto const &c : Fake_kernel::calls)
    {
      if (c.proto() == QB_PROTO_FACTORY)
        creates.push_back(c.mr);
      if (c.proto() == QB_PROTO_TASK && (c.sel & ~0xfffu) == 0x21000 && c.mr.at(0) == 0)
        {
          map_dsts.push_back(c.mr.at(1) & ~0xfffu);
          map_srcs.push_back(c.mr.at(2) & ~0xfffu);
        }
      if (c.proto() == QB_PROTO_THREAD && c.mr.at(0) == 0x1210000)
        control = &c;
      if (c.proto() == QB_PROTO_THREAD && (c.mr.at(0) & 0xffff) == 1)
        ex_regs = &c;
      if ((c.sel & ~0xfffu) == 0x25000)
        run = &c;
    }
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0][0], qb_umword_t(-11));
  EXPECT_EQ(creates[0][1], 0x40003u);
  EXPECT_EQ(creates[1][0], qb_umword_t(-12));
  std::vector<qb_umword_t> const dsts = { 0x1000, 0x2000, 0x3000, 0x7000, 0x13000, 0x5000, 0x10000,
                                          0x11000, 0x15000, 0x14000, 0x16000, 0x17000 };
  EXPECT_EQ(map_dsts, dsts);
  std::vector<qb_umword_t> const srcs = { 0x21000, 0x20000, 0x22000, 0x25000, 0x23000, 0x27000, 0x26000,
                                          0x24000, 0x29000, 0x28000, 0x30000, 0x31000 };
  EXPECT_EQ(map_srcs, srcs);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->mr.at(1), 0x10000u);
  EXPECT_EQ(control->mr.at(2), 0x10000u);
  EXPECT_EQ(control->mr.at(5), 0xb3000000u);
  ASSERT_NE(run, nullptr);
  ASSERT_NE(ex_regs, nullptr);
  EXPECT_EQ(ex_regs->mr.at(0), 0x1000001u);
  EXPECT_EQ(ex_regs->mr.at(1), 0x10100u);
  qb_addr_t const sp = ex_regs->mr.at(2);
  EXPECT_EQ(sp & 7, 0u);

  // The stack as the runtime reads it.
  auto const *w = reinterpret_cast<qb_umword_t const *>(am.local(sp));
  ASSERT_EQ(w[0], 3u);
  EXPECT_STREQ(am.local(w[1]), "rom/hello");
  EXPECT_STREQ(am.local(w[2]), "a b");
  EXPECT_STREQ(am.local(w[3]), "");
  EXPECT_EQ(w[4], 0u);
  EXPECT_STREQ(am.local(w[5]), "HOME=/");
  EXPECT_EQ(w[1], 0x81004000u - 10);        // the first argument highest
  Tavo::Start_info si;
  ASSERT_TRUE(Tavo::parse_initial_stack(const_cast<qb_umword_t *>(w), &si));
  auto const *env = reinterpret_cast<Tavo::Env const *>(am.local(qb_addr_t(uintptr_t(si.env))));
  auto const *aux = reinterpret_cast<Tavo::Aux const *>(am.local(qb_addr_t(uintptr_t(si.aux))));
  EXPECT_EQ(env->rm, 0x10000u);
  EXPECT_EQ(env->dbg_events, 0x15000u);
  EXPECT_EQ(env->first_free_cap, 0x18u);
  EXPECT_EQ(env->first_free_utcb, 0xb3000200u);
  EXPECT_EQ(aux->binary, w[1]);
  auto const *caps = reinterpret_cast<Tavo::Env_cap_entry const *>(am.local(env->caps));
  EXPECT_STREQ(caps[0].name, "rom");
  EXPECT_EQ(caps[1].cap, 0x17000u);
  EXPECT_EQ(std::string(caps[1].name, 16), "a-very-long-capa");
  EXPECT_TRUE(caps[2].is_end());
}

TEST_F(Launch, WithoutDebugEventsNothingIsMappedThere)
{
  am.tavo_loader = "rom/other";
  am.rec.paths["rom/other"] = am.rec.paths["rom/tavo"];
  Ldr::Loader::start(am);
  EXPECT_EQ(am.opened, std::vector<std::string>{ "rom/other" });
  for (auto const &c : Fake_kernel::calls)
    if (c.proto() == QB_PROTO_TASK && c.mr.at(0) == 0)
      {
        EXPECT_NE(c.mr.at(1) & ~0xfffu, 0x15000u);
      }
}

TEST_F(Launch, AStackThatRefusesPagesStopsBeforeTheTaskExists)
{
  am.backing.fail_with = -12;
  try
    {
      Ldr::Loader::start(am);
      FAIL();
    }
  catch (Qb::Runtime_error const &e)
    {
      EXPECT_EQ(e.err_no(), -12);
    }
  EXPECT_TRUE(Fake_kernel::calls_with(0x20000 | QB_OP_CALL).empty());
  EXPECT_TRUE(am.backing.released);
  EXPECT_EQ(am.rec.refs, 0);
}

TEST_F(Launch, FactoryAndThreadFailuresAreRaised)
{
  struct Case { int proto; qb_umword_t op; qb_msg_tag_t answer; int err; };
  std::vector<Case> const cases = {
    { QB_PROTO_FACTORY, qb_umword_t(-11), qb_msg_tag(-12, 0, 0, 0), -12 },
    { QB_PROTO_FACTORY, qb_umword_t(-12), qb_msg_tag(-22, 0, 0, 0), -22 },
    { QB_PROTO_THREAD, 1, qb_msg_tag(-22, 0, 0, 0), -22 },
  };
  for (auto const &k : cases)
    {
      Fake_kernel::reset();
      Launch_model m;
      prepare(m);
      Fake_kernel::answer = [&](Fake_kernel::Call const &c, qb_utcb_t *u) {
        u->mr[0] = 0;
        if (c.proto() == k.proto && (c.mr.at(0) & (k.proto == QB_PROTO_THREAD ? 0xffffu : ~0u)) == k.op)
          return k.answer;
        return qb_msg_tag(0, 0, 0, 0);
      };
      try
        {
          Ldr::Loader::start(m);
          ADD_FAILURE() << k.proto << " " << k.op;
        }
      catch (Qb::Runtime_error const &e)
        {
          EXPECT_EQ(e.err_no(), k.err);
        }
      EXPECT_TRUE(m.backing.released);
      EXPECT_EQ(m.rec.refs, 0);
    }
}

TEST_F(Launch, AMissingRuntimeIsNamed)
{
  am.tavo_loader = "rom/nosuch";
  try
    {
      Ldr::Loader::start(am);
      FAIL();
    }
  catch (Qb::Runtime_error const &e)
    {
      EXPECT_EQ(e.err_no(), -2);
      EXPECT_STREQ(e.extra_str(), "rom/nosuch");
    }
}

} // namespace
