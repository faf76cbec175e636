// The server framework over scripted requests: the loop's calls, dispatch and its
// errors, the meta protocol, registration, receive buffers and timeouts.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "fake_kernel.h"
#include "ipc/server.h"
#include "sys/env.h"
#include "sys/exceptions.h"

namespace Test_ns {
struct Echo_iface
{
  static constexpr long Protocol = 0x4711;
};
} // namespace Test_ns

namespace {

using Tavo::Util::Registry_server;

// Slots from a plain list, to see what the framework takes and gives back.
struct List_caps : Qb::Cap_alloc_iface
{
  std::vector<qb_cap_sel_t> free_slots;
  std::vector<qb_cap_sel_t> freed;
  qb_cap_sel_t alloc() override
  {
    if (free_slots.empty())
      return QB_INVALID_CAP;
    qb_cap_sel_t const c = free_slots.front();
    free_slots.erase(free_slots.begin());
    return c;
  }
  void free(qb_cap_sel_t c) override { freed.push_back(c); }
};

struct Fired : Qb::Ipc_svr::Timeout
{
  std::vector<int> *log;
  int id;
  Fired(std::vector<int> *l, int i) : log(l), id(i) {}
  void expired() override { log->push_back(id); }
};

class Echo : public Qb::Epiface_t<Echo, Test_ns::Echo_iface>
{
public:
  std::vector<int> fired;
  Fired due{ &fired, 1 };
  Qb::Type_info::Demand_t demand{};

  Qb::Type_info::Demand_t get_buffer_demand() const override { return demand; }

  qb_msg_tag_t op_dispatch(qb_msg_tag_t, qb_umword_t, qb_utcb_t *u)
  {
    switch (u->mr[0])
      {
      case 0: u->mr[0] += 1; return qb_msg_tag(0, 1, 0, 0);
      case 1: return qb_msg_tag(-QB_ENOREPLY, 0, 0, 0);
      case 2: Qb::throw_error(-QB_ENOENT, "test");
      case 3: throw -7;
      case 4: throw 7L;
      case 5:                                // a timeout due right now
        server_iface()->add_timeout(&due, Fake_kernel::now_us);
        return qb_msg_tag(0, 0, 0, 0);
      default: throw 3.5;                    // foreign: leaves the loop
      }
  }
};

qb_umword_t label_of(Qb::Epiface *o) { return qb_umword_t(reinterpret_cast<uintptr_t>(o)); }

class Server_test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Fake_kernel::reset();
    caps.free_slots = { 0x40000, 0x41000, 0x42000, 0x43000 };
    // Gates are created without trouble unless a test says otherwise.
    gate = srv.registry()->register_obj(&echo);
    Fake_kernel::calls.clear();
  }

  // Runs the loop until the script ends; answers the replies (tag words) it sent.
  std::vector<Fake_kernel::Call> run()
  {
    EXPECT_THROW(srv.loop(), Fake_kernel::Stopped);
    return Fake_kernel::calls;
  }

  List_caps caps;
  Registry_server srv{ 0x3000, 0x2000, &caps };
  Echo echo;
  qb_cap_sel_t gate = QB_INVALID_CAP;
};

TEST_F(Server_test, RepliesAndWaitsInOneCallAndNoReplyGoesStraightToWaiting)
{
  Fake_kernel::push_request(Test_ns::Echo_iface::Protocol, label_of(&echo) | 1, { 0 });
  Fake_kernel::push_request(Test_ns::Echo_iface::Protocol, label_of(&echo), { 1 });
  Fake_kernel::push_request(Test_ns::Echo_iface::Protocol, label_of(&echo), { 0 });
  auto const c = run();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].sel, QB_SEL_OPEN_WAIT);
  EXPECT_EQ(c[0].to.raw, 0x04000000u);
  EXPECT_EQ(c[1].sel, QB_SEL_REPLY_AND_WAIT);
  EXPECT_EQ(c[1].tag.raw, qb_msg_tag(0, 1, 0, 0).raw);
  EXPECT_EQ(c[1].mr, (std::vector<qb_umword_t>{ 1 }));
  EXPECT_EQ(c[2].sel, QB_SEL_OPEN_WAIT);       // -1000: no reply
  EXPECT_EQ(c[3].sel, QB_SEL_REPLY_AND_WAIT);
}

TEST_F(Server_test, DispatchErrorsBecomeReplyLabels)
{
  struct Case
  {
    int proto;
    qb_umword_t label;
    std::vector<qb_umword_t> words;
    int want;
  } const cases[] = {
    { Test_ns::Echo_iface::Protocol, label_of(&echo), { 2 }, -2 },     // Element_not_found
    { Test_ns::Echo_iface::Protocol, label_of(&echo), { 3 }, -7 },     // an int
    { Test_ns::Echo_iface::Protocol, label_of(&echo), { 4 }, 7 },      // a long
    { TAVO_PROTO_NAMESPACE, label_of(&echo), { 0 }, -39 },             // another protocol
    { QB_PROTO_META, label_of(&echo), {}, -1001 },
    { Test_ns::Echo_iface::Protocol, 0, { 0 }, -39 },                  // the thread itself
    { Test_ns::Echo_iface::Protocol, 3, { 0 }, -39 },
    { Test_ns::Echo_iface::Protocol, 0x12345670, { 0 }, -39 },         // no registered object
  };
  for (Case const &c : cases)
    Fake_kernel::push_request(c.proto, c.label, c.words);
  auto const calls = run();
  ASSERT_EQ(calls.size(), std::size(cases) + 1);
  for (unsigned i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(qb_msg_tag_label(calls[i + 1].tag), cases[i].want) << i;
}

TEST_F(Server_test, ForeignExceptionsLeaveTheLoop)
{
  Fake_kernel::push_request(Test_ns::Echo_iface::Protocol, label_of(&echo), { 9 });
  EXPECT_THROW(srv.loop(), double);
}

TEST_F(Server_test, MetaProtocol)
{
  qb_utcb_t *u = &Fake_kernel::utcb;
  auto meta = [&](std::vector<qb_umword_t> w, unsigned items = 0) {
    for (unsigned i = 0; i < w.size(); ++i)
      u->mr[i] = w[i];
    return echo.dispatch(qb_msg_tag(QB_PROTO_META, unsigned(w.size()), items, 0), 0, u);
  };
  struct Case
  {
    std::vector<qb_umword_t> words;
    unsigned items;
    int want;
  } const cases[] = {
    { { 0 }, 0, 1 },
    { { 0 }, 32, -1001 },                        // words + 2 items reach 64
    { { 1 }, 0, -1001 },
    { { 1, 1 }, 0, -34 },
    { { 1, 0 }, 31, -1001 },
    { { 2, 0x4711 }, 0, 1 },
    { { 2, 0 }, 0, 0 },                          // protocol 0 is never supported
    { { 2, 0x4001 }, 0, 0 },
    { { 2 }, 0, -1001 },
    { { 3 }, 0, -38 },
  };
  for (Case const &c : cases)
    EXPECT_EQ(qb_msg_tag_label(meta(c.words, c.items)), c.want) << c.words[0];

  qb_msg_tag_t const t = meta({ 1, 0 });
  EXPECT_EQ(u->mr[0], 0x4711u);
  std::string const name = typeid(Test_ns::Echo_iface).name();
  EXPECT_EQ(u->mr[1], name.size() + 1);
  EXPECT_STREQ(reinterpret_cast<char const *>(&u->mr[2]), name.c_str());
  EXPECT_EQ(qb_msg_tag_words(t), 2 + (name.size() + 1 + 3) / 4);

  // The root interface (the null handler): protocol 0 and an empty name.
  u->mr[0] = 1;
  u->mr[1] = 0;
  qb_msg_tag_t const r = srv.registry()->null_handler()->dispatch(qb_msg_tag(QB_PROTO_META, 2, 0, 0), 0, u);
  EXPECT_EQ(qb_msg_tag_label(r), 0);
  EXPECT_EQ(u->mr[0], 0u);
  EXPECT_EQ(u->mr[1], 1u);
  EXPECT_EQ(qb_msg_tag_words(r), 3u);
}

TEST_F(Server_test, RegistrationCreatesABoundGateAndFailuresFreeTheSlot)
{
  // From SetUp: word 0 the gate kind, the object's address as label, the thread item.
  Echo other;
  Fake_kernel::answer = [](auto const &c, qb_utcb_t *) {
    return qb_msg_tag(c.proto() == QB_PROTO_FACTORY ? -12 : 0, 0, 0, 0);
  };
  EXPECT_EQ(srv.registry()->register_obj(&other), qb_cap_sel_t(-12));
  auto const &create = Fake_kernel::calls.at(0);
  EXPECT_EQ(create.sel, 0x2003u);
  EXPECT_EQ(create.br0, 0x4100au);
  EXPECT_EQ(create.mr, (std::vector<qb_umword_t>{ 0, 0x40001, label_of(&other), 8, 0x3037 }));
  auto const &unmap = Fake_kernel::calls.at(1);
  EXPECT_EQ(unmap.sel, 0x1003u);
  EXPECT_EQ(unmap.mr, (std::vector<qb_umword_t>{ 1, 0x80000000, 0x41037 }));
  EXPECT_EQ(caps.freed, (std::vector<qb_cap_sel_t>{ 0x41000 }));
  EXPECT_EQ(other.server_iface(), nullptr);

  // A bound gate: the bind, and a failed bind leaves the object unregistered.
  Fake_kernel::calls.clear();
  EXPECT_EQ(srv.registry()->register_irq_obj(&other), qb_cap_sel_t(-12));
  EXPECT_EQ(caps.freed.size(), 2u);
  Fake_kernel::answer = nullptr;
  EXPECT_EQ(srv.registry()->register_obj(&other, 0x50000u), 0x50000u);
  auto const &bind = Fake_kernel::calls.back();
  EXPECT_EQ(bind.sel, 0x50003u);
  EXPECT_EQ(bind.proto(), -10);
  EXPECT_EQ(bind.mr, (std::vector<qb_umword_t>{ 0x10, label_of(&other), 8, 0x3034 }));
  EXPECT_EQ(other.obj_cap_raw(), 0x50000u);
  EXPECT_EQ(srv.registry()->object_of(label_of(&other) | 2), &other);
}

struct Irq_counter : Qb::Irqep_t<Irq_counter>
{
  unsigned count = 0;
  void handle_irq() { ++count; }
};

TEST_F(Server_test, IrqObjectsAreCreatedBoundAndNeverAnswered)
{
  Irq_counter irq;
  EXPECT_EQ(srv.registry()->register_irq_obj(&irq), 0x41000u);
  auto const &c = Fake_kernel::calls;
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].sel, 0x2003u);
  EXPECT_EQ(c[0].br0, 0x4100au);
  EXPECT_EQ(c[0].mr, (std::vector<qb_umword_t>{ 0xffffffee }));
  EXPECT_EQ(c[1].sel, 0x41003u);
  EXPECT_EQ(c[1].mr, (std::vector<qb_umword_t>{ 0x10, label_of(&irq), 8, 0x3034 }));
  EXPECT_EQ(irq.obj_cap_raw(), 0x41010u);
  Fake_kernel::calls.clear();
  Fake_kernel::push_request(QB_PROTO_IRQ, label_of(&irq), {});
  Fake_kernel::push_request(QB_PROTO_IRQ, label_of(&irq), {});
  auto const calls = run();
  EXPECT_EQ(irq.count, 2u);
  ASSERT_EQ(calls.size(), 3u);
  for (auto const &w : calls)
    EXPECT_EQ(w.sel, QB_SEL_OPEN_WAIT);
}

TEST_F(Server_test, RegistryWithoutAServerThreadOrInterface)
{
  List_caps c;
  c.free_slots = { 0x60000 };
  Tavo::Util::Object_registry no_server(nullptr, 0x3000, 0x2000, &c);
  Tavo::Util::Object_registry no_thread(srv.buffers(), QB_INVALID_CAP, 0x2000, &c);
  Echo o;
  EXPECT_EQ(no_server.register_obj(&o), qb_cap_sel_t(-22));
  EXPECT_EQ(no_thread.register_obj(&o, 0x50000u), qb_cap_sel_t(-1003));
  EXPECT_EQ(no_thread.register_irq_obj(&o), qb_cap_sel_t(-1003));
  EXPECT_EQ(c.freed, (std::vector<qb_cap_sel_t>{ 0x60000 }));
  EXPECT_EQ(no_server.register_obj(&o, "absent"), qb_cap_sel_t(-2));
}

TEST_F(Server_test, UnregisterRelabelsQueuedSendersAndFreesTheSlot)
{
  srv.registry()->unregister_obj(&echo);
  auto const &c = Fake_kernel::calls;
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].mr, (std::vector<qb_umword_t>{ 1, 0x80000000, 0x40037 }));
  EXPECT_EQ(c[1].sel, 0x3003u);
  EXPECT_EQ(c[1].proto(), -12);
  EXPECT_EQ(c[1].mr, (std::vector<qb_umword_t>{ 6, 0xfffffffc, label_of(&echo), 0xffffffff,
                                                label_of(srv.registry()->null_handler()) }));
  EXPECT_EQ(caps.freed, (std::vector<qb_cap_sel_t>{ 0x40000 }));
  EXPECT_EQ(echo.obj_cap_raw(), QB_INVALID_CAP);
  // A request queued for it now reaches the null handler: -39; its label is no object.
  Fake_kernel::calls.clear();
  Fake_kernel::push_request(Test_ns::Echo_iface::Protocol, label_of(srv.registry()->null_handler()), { 0 });
  Fake_kernel::push_request(Test_ns::Echo_iface::Protocol, label_of(&echo), { 0 });
  auto const calls = run();
  EXPECT_EQ(qb_msg_tag_label(calls.at(1).tag), -39);
  EXPECT_EQ(qb_msg_tag_label(calls.at(2).tag), -39);
}

TEST_F(Server_test, ReceiveBufferDemand)
{
  Tavo::Util::Br_manager &br = *srv.buffers();
  struct Case
  {
    Qb::Type_info::Demand_t d;
    int want;
    unsigned items;
  } const cases[] = {
    { { 2, 0, 0, 0 }, 0, 2 },
    { { 1, 0, 0, 0 }, 0, 2 },          // no more than there are: nothing changes
    { { 56, 0, 0, 0 }, -34, 2 },
    { { 0, 0, 1, 0 }, -22, 2 },
    { { 0, 0, 0, 1 }, -22, 2 },
    { { 5, 0, 0, 0 }, -12, 3 },        // the allocator runs dry after one more
  };
  for (auto const &c : cases)
    {
      EXPECT_EQ(br.alloc_buffer_demand(c.d), c.want);
      EXPECT_EQ(br.num_items(), c.items);
    }
  EXPECT_EQ(br.get_rcv_cap(0), 0x41000u);
  EXPECT_EQ(br.get_rcv_cap(3), QB_INVALID_CAP);
  EXPECT_EQ(br.get_rcv_cap(-1), QB_INVALID_CAP);
  EXPECT_EQ(br.realloc_rcv_cap(3), -22);
  EXPECT_EQ(br.realloc_rcv_cap(0), -12);
  caps.free_slots = { 0x70000 };
  EXPECT_EQ(br.realloc_rcv_cap(0), 0);
  EXPECT_EQ(br.get_rcv_cap(0), 0x70000u);

  qb_utcb_t u{};
  u.br[3] = 0x99;
  br.setup_wait(&u);
  EXPECT_EQ(u.buf_desc, 0u);
  EXPECT_EQ(std::vector<qb_umword_t>(u.br, u.br + 4),
            (std::vector<qb_umword_t>{ 0x7000e, 0x4200e, 0x4300e, 0 }));
}

TEST_F(Server_test, EqualExpiriesRunNewestFirstAndDueOnesBeforeTheWait)
{
  std::vector<int> log;
  Fired a(&log, 1), b(&log, 2), c(&log, 3), d(&log, 4);
  srv.buffers()->add_timeout(&a, 200);
  srv.buffers()->add_timeout(&b, 100);
  srv.buffers()->add_timeout(&c, 200);
  srv.buffers()->add_timeout(&d, 300);
  srv.buffers()->remove_timeout(&d);
  EXPECT_FALSE(d.is_queued());
  // The wait carries the first expiry in buffer registers 56 and 57; the scripted
  // timeout moves the clock there, the next wait to the following one.
  Fake_kernel::push_timeout();
  Fake_kernel::push_timeout();
  auto const calls = run();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].to.raw, 0x04008038u);
  EXPECT_EQ(log, (std::vector<int>{ 2, 3, 1 }));
  EXPECT_EQ(Fake_kernel::now_us, 200u);
  EXPECT_EQ(calls.back().to.raw, 0x04000000u);    // nothing left queued
}

TEST_F(Server_test, ADueTimeoutSendsTheReplyAlone)
{
  Fake_kernel::now_us = 1000;
  Fake_kernel::push_request(Test_ns::Echo_iface::Protocol, label_of(&echo), { 5 });
  auto const c = run();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1].sel, QB_SEL_REPLY_ONLY);
  EXPECT_EQ(c[1].to.raw, 0x04000000u);
  EXPECT_EQ(c[2].sel, QB_SEL_OPEN_WAIT);
  EXPECT_EQ(echo.fired, (std::vector<int>{ 1 }));
}

TEST_F(Server_test, RegistrationByServiceNameBindsTheNamedGate)
{
  Tavo::Env_cap_entry table[3] = {};
  table[0] = { 0x16000, 0, "svc" };
  table[1] = { QB_INVALID_CAP, 0, "none" };
  table[2].flags = Tavo::Env_cap_entry::End_flags;
  Tavo::Env env{};
  env.caps = qb_addr_t(reinterpret_cast<uintptr_t>(table));
  Tavo::set_env(&env);
  Echo a, b, c;
  EXPECT_EQ(srv.registry()->register_obj(&a, "svc"), 0x16000u);
  ASSERT_EQ(Fake_kernel::calls.size(), 1u);
  EXPECT_EQ(Fake_kernel::calls[0].sel, 0x16003u);
  EXPECT_EQ(Fake_kernel::calls[0].mr, (std::vector<qb_umword_t>{ 0x10, label_of(&a), 8, 0x3034 }));
  EXPECT_EQ(srv.registry()->register_obj(&b, "none"), QB_INVALID_CAP);
  EXPECT_EQ(srv.registry()->register_obj(&c, "other"), qb_cap_sel_t(-2));
  EXPECT_EQ(Fake_kernel::calls.size(), 1u);
  // Unregistering a gate the registry did not create frees no slot.
  srv.registry()->unregister_obj(&a, false);
  EXPECT_TRUE(caps.freed.empty());
  Tavo::set_env(nullptr);
}

TEST(Service_names, MatchUpTo16Bytes)
{
  Tavo::Env_cap_entry table[4] = {};
  table[0] = { 0x16000, 0, "rom" };
  std::memcpy(table[1].name, "exactly16bytes!!", 16);
  table[1].cap = 0x17000;
  table[2] = { QB_INVALID_CAP, 0, "" };
  table[3].flags = Tavo::Env_cap_entry::End_flags;
  EXPECT_EQ(Qb::find_env_cap(table, "rom"), &table[0]);
  EXPECT_EQ(Qb::find_env_cap(table, "ro"), nullptr);
  EXPECT_EQ(Qb::find_env_cap(table, "romx"), nullptr);
  EXPECT_EQ(Qb::find_env_cap(table, "exactly16bytes!!"), &table[1]);
  EXPECT_EQ(Qb::find_env_cap(table, "exactly16bytes!!x"), nullptr);
  EXPECT_EQ(Qb::find_env_cap(table, ""), &table[2]);
  EXPECT_EQ(Qb::find_env_cap(nullptr, "rom"), nullptr);
}

} // namespace
