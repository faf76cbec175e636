// The debugger object's log-event requests over a small event table.
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include "debugger/log_event_table.h"
#include "debugger/views/log_event_requests.h"

namespace {

Telv_log_event const call{ "Rcu call\0rcu", nullptr, nullptr };
Telv_log_event const callbacks{ "Rcu callbacks\0rcu", nullptr, nullptr };
Telv_log_event const drq{ "DRQ handling\0drq", nullptr, nullptr };

std::vector<std::pair<unsigned, bool>> switched;
void record_switch(unsigned i, bool on) { switched.emplace_back(i, on); }

struct Log_event_requests_test : ::testing::Test
{
  Log_event_table table;
  uint8_t sites[4] = {};
  qb_utcb_t in{}, out{};

  void SetUp() override
  {
    auto at = [&](int i) { return Address(reinterpret_cast<uintptr_t>(&sites[i])); };
    Telv_log_site_pair pairs[] = { { &callbacks, at(0) }, { &drq, at(1) }, { &call, at(2) } };
    table.build(pairs, 3);   // DRQ handling 9, Rcu call 10, Rcu callbacks 11
    switched.clear();
  }
  qb_msg_tag_t request(Mword op, Mword w1, char const *text, unsigned words = 0)
  {
    std::memset(&in, 0, sizeof(in));
    in.mr[0] = op & 0xff;
    in.mr[1] = w1;
    size_t n = text ? std::strlen(text) : 0;
    std::memcpy(&in.mr[2], text ? text : "", n);
    if (!words)
      words = unsigned(2 + (n + 3) / 4);
    return Log_event_requests::handle(table, record_switch, op, qb_msg_tag(-23, words, 1, 0), &in, &out);
  }
};

TEST_F(Log_event_requests_test, find)
{
  EXPECT_EQ(request(0x103, 0, "rcu").raw, qb_msg_tag(0, 1, 0, 0).raw);
  EXPECT_EQ(out.mr[0], 10u) << "the first match in name order";
  request(0x103, 1, "rcu");
  EXPECT_EQ(out.mr[0], 10u);
  request(0x103, 2, "rcu");
  EXPECT_EQ(out.mr[0], 11u);
  request(0x103, 0x100, "Rcu callbacks");
  EXPECT_EQ(out.mr[0], 11u) << "the low byte of word 1";
  request(0x103, 0, "nothing");
  EXPECT_EQ(out.mr[0], ~Mword(0));
  EXPECT_EQ(qb_msg_tag_label(request(0x103, 3, "rcu")), -22) << "index past the table";
  EXPECT_EQ(qb_msg_tag_label(request(0x103, 0, nullptr, 2)), -22) << "no text word";
  // A text longer than 31 characters is compared by its first 31.
  request(0x103, 0, "Rcu callbacks-and-more-than-31-characters");
  EXPECT_EQ(out.mr[0], ~Mword(0));
}

TEST_F(Log_event_requests_test, switch_by_name_or_short_name)
{
  EXPECT_EQ(request(0x104, 1, "rcu").raw, 0u);
  EXPECT_EQ(switched, (std::vector<std::pair<unsigned, bool>>{ { 1, true }, { 2, true } }));
  switched.clear();
  request(0x104, 0, "DRQ handling");
  EXPECT_EQ(switched, (std::vector<std::pair<unsigned, bool>>{ { 0, false } }));
  EXPECT_EQ(qb_msg_tag_label(request(0x104, 1, nullptr, 2)), -22);
}

TEST_F(Log_event_requests_test, names)
{
  qb_msg_tag_t t = request(0x106, 1, nullptr, 2);
  EXPECT_EQ(qb_msg_tag_words(t), 4u);   // "Rcu call\0rcu\0": 13 bytes
  auto const *b = reinterpret_cast<char const *>(&out.mr[0]);
  EXPECT_EQ(std::string(b, 13), std::string("Rcu call\0rcu\0", 13));
  EXPECT_EQ(qb_msg_tag_label(request(0x106, 3, nullptr, 2)), -22);
  EXPECT_EQ(qb_msg_tag_label(request(0x106, 1, nullptr, 3)), -22) << "exactly two words";
}

} // namespace
