// The backtrace service's request path over the fake kernel: a request is answered at
// once and worked off by the runner, which ends the crashed task and gives both of its
// capabilities back; a refused request keeps none of them.
#include "backtracer_server.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>
#include "fake_kernel.h"
#include "print_backtrace.h"
#include "qb/protocols.h"
#include "sys/counting_cap_alloc.h"

namespace Bt {
// The unwinding has its own tests; here it only notes whom it was asked for.
std::vector<std::pair<qb_cap_sel_t, qb_cap_sel_t>> printed;
void print_backtrace(qb_exc_regs_t const &, qb_cap_sel_t region_map, qb_cap_sel_t remote_access,
                     Elf_image_cache &) {
  printed.push_back({ region_map, remote_access });
}
}  // namespace Bt

namespace {

struct No_files : Bt::Elf_image_cache::Files {
  const unsigned char *map(const char *, size_t *) override { return nullptr; }
  void unmap(const unsigned char *, size_t) override {}
};

// The server loop's side: two receive slots, a fresh slot for each capability an
// object keeps, and the runner's timeout.
struct Loop : Qb::Ipc_svr::Server_iface {
  qb_cap_sel_t rcv[2];
  int refuse_realloc = -1;
  Qb::Ipc_svr::Timeout *timeout = nullptr;

  Loop() {
    for (auto &c : rcv)
      c = Tavo::Util::cap_alloc().alloc();
  }
  ~Loop() override {
    for (auto c : rcv)
      Tavo::Util::cap_alloc().free(c);
  }
  int alloc_buffer_demand(Demand const &) override { return 0; }
  qb_cap_sel_t get_rcv_cap(int i) const override { return rcv[i]; }
  int realloc_rcv_cap(int i) override {
    if (i == refuse_realloc)
      return -QB_ENOMEM;
    rcv[i] = Tavo::Util::cap_alloc().alloc();
    return 0;
  }
  int add_timeout(Qb::Ipc_svr::Timeout *t, qb_uint64_t) override {
    timeout = t;
    return 0;
  }
  int remove_timeout(Qb::Ipc_svr::Timeout *) override {
    timeout = nullptr;
    return 0;
  }
};

struct Server_test : testing::Test {
  No_files files;
  Bt::Elf_image_cache images{ files, "rom/" };
  Bt::Backtracer_server srv{ images };
  Loop loop;
  // The crashed task's runtime: its main thread may be busy for a moment, serving
  // another of the task's threads, when the service's message comes.
  qb_cap_sel_t runtime = QB_INVALID_CAP;
  std::vector<std::vector<qb_umword_t>> to_runtime;

  void SetUp() override {
    Fake_kernel::reset();
    Bt::printed.clear();
    srv.set_server(&loop, QB_INVALID_CAP);
    runtime = loop.rcv[0];
    Fake_kernel::answer = [this](Fake_kernel::Call const &c, qb_utcb_t *u) {
      if ((c.sel & QB_CAP_MASK) != runtime)
        return qb_msg_tag(0, 0, 0, 0);
      if (qb_timeout_snd(c.to) == QB_TIMEOUT_ZERO) {
        u->error = QB_IPC_SETIMEOUT;
        return qb_msg_tag_from_raw(QB_MSG_TAG_ERROR);
      }
      to_runtime.push_back(c.mr);
      return qb_msg_tag(0, 0, 0, 0);
    };
  }

  int request() {
    qb_utcb_t *u = qb_utcb();
    for (unsigned i = 0; i < Bt::Request_words; ++i)
      u->mr[i] = i ? 0x100 + i : 0;
    u->mr[Bt::Request_words] = 0x38;
    u->mr[Bt::Request_words + 2] = 0x38;
    return qb_msg_tag_label(srv.dispatch(qb_msg_tag(0, Bt::Request_words, 2, 0), 0, u));
  }
  static unsigned refs(qb_cap_sel_t c) { return Tavo::Util::cap_alloc().count_of(c); }
};

TEST_F(Server_test, RunnerEndsTheTaskAndGivesItsCapabilitiesBack) {
  qb_cap_sel_t const remote_access = loop.rcv[0], region_map = loop.rcv[1];
  ASSERT_EQ(request(), 0);
  EXPECT_TRUE(Bt::printed.empty()) << "answered first, printed after the reply";
  ASSERT_NE(loop.timeout, nullptr);
  EXPECT_NE(loop.rcv[0], remote_access) << "the loop receives into fresh slots";
  EXPECT_NE(loop.rcv[1], region_map);

  loop.timeout->expired();
  ASSERT_EQ(Bt::printed.size(), 1u);
  EXPECT_EQ(Bt::printed[0], std::make_pair(region_map, remote_access));
  ASSERT_EQ(to_runtime.size(), 1u) << "the exit request must not be lost while the runtime is busy";
  EXPECT_EQ(to_runtime[0], (std::vector<qb_umword_t>{ 2, 68 }));
  EXPECT_EQ(refs(remote_access), 0u) << "no capability of the crashed task stays";
  EXPECT_EQ(refs(region_map), 0u);
}

TEST_F(Server_test, ARequestWithoutFreshSlotsKeepsNothing) {
  qb_cap_sel_t const remote_access = loop.rcv[0], region_map = loop.rcv[1];
  loop.refuse_realloc = 1;
  EXPECT_EQ(request(), -12);
  EXPECT_EQ(loop.timeout, nullptr) << "nothing queued";
  EXPECT_EQ(refs(remote_access), 0u) << "the capability already taken from the loop goes back";
  EXPECT_NE(refs(region_map), 0u) << "the loop's own slot stays its own";
  EXPECT_EQ(loop.rcv[1], region_map);
}

}  // namespace
