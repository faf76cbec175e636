// The object browser's handler registry on fake objects with fake type descriptors:
// which handler serves a type, the summary line and key hints, the order in which
// object requests and keys reach the handlers, and the ring of list modes.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "debugger/kobject_base_handlers.h"
#include "debugger/kobject_handler.h"
#include "debugger/kobject_names.h"
#include "debugger/string_buffer.h"
#include "qb/err.h"

namespace {

Kobject_type_info const base_type = { nullptr, 0, 64 };
Kobject_type_base const derived_bases[] = { { &base_type, 0 } };
Kobject_type_info const derived_type = { derived_bases, 1, 64 };
Kobject_type_info const other_type = { nullptr, 0, 64 };
Kobject_type_info const plain_type = { nullptr, 0, 64 };

struct Fake_object : Kobject_debug_entry
{
  explicit Fake_object(Kobject_type_info const *t) : type(t) { register_entry(); }
  ~Fake_object() override { unregister(); }
  Kobject_dyn_type dyn_type() const override { return { type, this }; }
  Kobject_type_info const *type;
  char room[64];
};

std::vector<std::string> calls;

// Records what reached it; serves op `serves` and takes key `key`.
struct Probe : Telv_kobject_handler
{
  Probe(char const *n, Kobject_type_info const *t, Mword serves = 0xff, int key = 0,
        char const *hint = nullptr, Kobject_debug_entry *link = nullptr)
  : Telv_kobject_handler(t), name(n), serves(serves), key(key), hint(hint), link(link) {}
  bool serve_request(Kobject_debug_entry *, qb_msg_tag_t, qb_utcb_t *in, qb_utcb_t *out,
                     qb_msg_tag_t *reply) override
  {
    calls.push_back(std::string(name) + ":req" + std::to_string(in->mr[0]));
    if (in->mr[0] != serves)
      return false;
    out->mr[0] = 0x5e5e;
    *reply = qb_msg_tag(0, 1, 0, 0);
    return true;
  }
  void print_summary(String_buffer &b, Kobject_debug_entry *, bool dense) override
  {
    b.printf(dense ? " %s." : " %s", name);
  }
  int on_key(Kobject_debug_entry *, int k) override
  {
    calls.push_back(std::string(name) + ":key");
    return k == key;
  }
  char const *key_hint(Kobject_debug_entry *) override { return hint; }
  Kobject_debug_entry *linked_object(Kobject_debug_entry *o) override { return link ? link : o; }
  char const *name;
  Mword serves;
  int key;
  char const *hint;
  Kobject_debug_entry *link;
};

struct Registry : ::testing::Test
{
  Telv_kobject_registry reg;
  Fake_object base{ &base_type }, derived{ &derived_type }, other{ &other_type }, plain{ &plain_type };
  Telv_base_request_handler requests;
  Telv_names_handler names;
  Probe g1{ "g1", nullptr, 0xff, 'x', "x=one" };
  Probe g2{ "g2", nullptr, 0x33, 0, nullptr };
  Probe on_base{ "base", &base_type, 0xff, 'y', "y=base", &other };
  Probe on_other{ "other", &other_type, 0x01 };
  Probe second_on_base{ "base2", &base_type };

  void SetUp() override
  {
    calls.clear();
    reg.add(&requests);
    reg.add(&g1);
    reg.add(&on_base);
    reg.add(&names);
    reg.add(&on_other);
    reg.add(&g2);
    reg.add(&second_on_base);
  }

  qb_msg_tag_t request(Kobject_debug_entry *o, Mword op, std::vector<Mword> words, qb_utcb_t *out)
  {
    qb_utcb_t in{};
    in.mr[0] = op;
    for (size_t i = 0; i < words.size(); ++i)
      in.mr[i + 1] = words[i];
    return reg.dispatch(o, qb_msg_tag(0, unsigned(words.size() + 1), 1, 0), &in, out);
  }

  std::string summary(Kobject_debug_entry *o, bool dense, std::string *hints = nullptr)
  {
    char t[200], h[64];
    String_buffer tb(t, sizeof(t)), hb(h, sizeof(h));
    reg.summary_line(&tb, hints ? &hb : nullptr, dense, o);
    if (hints)
      *hints = h;
    return t;
  }
};

TEST_F(Registry, typed_handlers_serve_their_type_and_the_types_derived_from_it)
{
  EXPECT_EQ(reg.find(&base), &on_base);
  EXPECT_EQ(reg.find(&derived), &on_base);           // the first registered wins
  EXPECT_EQ(reg.find(&other), &on_other);
  EXPECT_EQ(reg.find(&plain), nullptr);
  EXPECT_EQ(reg.first_generic(), &requests);
  EXPECT_EQ(reg.first_typed(), &on_base);
}

TEST_F(Registry, summary_line_runs_the_generic_handlers_then_the_typed_one)
{
  ASSERT_TRUE(Telv_kobject_names::set(&derived, "drv", 3));
  char head[64];
  snprintf(head, sizeof(head), "%8lx %08lx [T]", static_cast<unsigned long>(derived.dbg_id()),
           static_cast<unsigned long>(reinterpret_cast<Address>(&derived)));
  std::string hints;
  EXPECT_EQ(summary(&derived, false, &hints),
            std::string(head) + " g1 {\033[1mdrv\033[m} g2 base");
  EXPECT_EQ(hints, " x=one y=base");

  snprintf(head, sizeof(head), "%lx %lx [T]", static_cast<unsigned long>(plain.dbg_id()),
           static_cast<unsigned long>(reinterpret_cast<Address>(&plain)));
  EXPECT_EQ(summary(&plain, true, &hints), std::string(head) + " g1. g2.");
  EXPECT_EQ(hints, " x=one");

  char h[32];
  String_buffer hb(h, sizeof(h));
  reg.summary_line(nullptr, &hb, false, &other);      // hints alone
  EXPECT_STREQ(h, " x=one");
}

TEST_F(Registry, requests_go_to_the_typed_handler_first_then_to_the_generic_ones)
{
  qb_utcb_t out{};
  // The base request handler answers the object's debug id and ids of addresses.
  qb_msg_tag_t r = request(&plain, 0x101, {}, &out);
  EXPECT_EQ(qb_msg_tag_label(r), 0);
  EXPECT_EQ(qb_msg_tag_words(r), 1u);
  EXPECT_EQ(out.mr[0], plain.dbg_id());
  EXPECT_EQ(calls, (std::vector<std::string>{}));     // served before the probes saw it

  request(&plain, 0x102, { Mword(reinterpret_cast<Address>(&derived) + 30) }, &out);
  EXPECT_EQ(out.mr[0], derived.dbg_id());
  request(&plain, 0x102, { 0x10 }, &out);
  EXPECT_EQ(out.mr[0], ~Mword(0));
  EXPECT_EQ(qb_msg_tag_label(request(&plain, 0x102, {}, &out)), -QB_EMSGTOOSHORT);

  // The typed handler of "other" serves op 1 before the generic handler would.
  calls.clear();
  r = request(&other, 0x101, {}, &out);
  EXPECT_EQ(out.mr[0], 0x5e5eu);
  EXPECT_EQ(calls, (std::vector<std::string>{ "other:req1" }));

  // Handlers see the operation's low byte; in order until one serves it.
  calls.clear();
  request(&base, 0x133, {}, &out);
  EXPECT_EQ(calls, (std::vector<std::string>{ "base:req51", "g1:req51", "g2:req51" }));
  calls.clear();
  EXPECT_EQ(qb_msg_tag_label(request(&base, 0x144, {}, &out)), -QB_ENOSYS);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(qb_msg_tag_label(request(nullptr, 0x101, {}, &out)), -QB_EINVAL);
}

TEST_F(Registry, names_are_set_and_read_through_requests)
{
  qb_utcb_t out{};
  Mword text[4];
  std::memcpy(text, "tt-srv\0\0\0\0\0\0\0\0\0\0", 16);
  EXPECT_EQ(qb_msg_tag_label(request(&plain, 0x100, { text[0], text[1] }, &out)), 0);
  qb_msg_tag_t r = request(&base, 0x105, { plain.dbg_id() }, &out);
  ASSERT_EQ(qb_msg_tag_words(r), 5u);
  EXPECT_STREQ(reinterpret_cast<char const *>(&out.mr[0]), "tt-srv");
  EXPECT_EQ(qb_msg_tag_label(request(&base, 0x105, { 0xfffff }, &out)), -QB_ENOENT);
}

TEST_F(Registry, keys_reach_every_generic_handler_and_the_typed_one)
{
  EXPECT_EQ(reg.offer_key(&base, 'x'), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{ "g1:key", "g2:key", "base:key" }));
  EXPECT_EQ(reg.offer_key(&derived, 'y'), 1);
  EXPECT_EQ(reg.offer_key(&plain, 'y'), 0);
  EXPECT_EQ(reg.offer_key(&base, 'z'), 0);

  EXPECT_EQ(reg.linked_object(&base), &other);
  EXPECT_EQ(reg.linked_object(&other), &other);
  EXPECT_EQ(reg.linked_object(&plain), &plain);
}

bool keep_base(Kobject_debug_entry const *o) { return Telv_kobject::is_a(o, &base_type); }

TEST_F(Registry, list_modes_form_a_ring_with_the_latest_right_after_the_head)
{
  Telv_object_filter all{ "[ALL]", nullptr }, tasks{ "[Tasks]", keep_base }, irqs{ "[IRQs]", nullptr };
  reg.add_filter(&tasks);             // may come before the head
  reg.set_head_filter(&all);
  reg.add_filter(&irqs);
  std::vector<std::string> seen;
  Telv_object_filter *f = reg.first_filter();
  for (int i = 0; i < 4; ++i, f = reg.next_filter(f))
    seen.push_back(f->title);
  EXPECT_EQ(seen, (std::vector<std::string>{ "[ALL]", "[IRQs]", "[Tasks]", "[ALL]" }));
  EXPECT_TRUE(all.passes(&plain));
  EXPECT_TRUE(tasks.passes(&derived));
  EXPECT_FALSE(tasks.passes(&other));
}

TEST(Telv_kobject_info, kind_values_and_text_fields)
{
  Telv_kobject_info r;
  std::memset(r.bytes, 0xee, sizeof(r.bytes));
  r.set_kind(5);
  EXPECT_EQ(r.bytes[0], 0xe5);                          // the id bits above stay
  r.put_text(24, "gic", 10);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(r.bytes + 24), 3), "gic");
  for (unsigned i = 27; i < 34; ++i)
    EXPECT_EQ(r.bytes[i], 0) << i;
  EXPECT_EQ(r.bytes[34], 0xee);
  r.put_text(24, "a-much-longer-name", 10);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(r.bytes + 24), 10), "a-much-lon");
  r.put(34, 0x12345, 2);
  EXPECT_EQ(r.bytes[34], 0x45);
  EXPECT_EQ(r.bytes[35], 0x23);
  EXPECT_EQ(r.bytes[36], 0xee);
  r.put(56, 0x0102030405060708ull);
  EXPECT_EQ(r.bytes[63], 0x01);
}

} // namespace

// The kernel's table of kinds stands for every type here.
char const *Telv_kobject::type_name(Kobject_debug_entry const *) { return "T"; }
