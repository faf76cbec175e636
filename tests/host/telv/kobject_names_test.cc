// The name store: set, replace, cut and clean names; get them by debug id; the
// request forms of the debugger object; a full pool refuses.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <vector>
#include "debugger/kobject_names.h"
#include "qb/err.h"

namespace {

Kobject_type_info const fake_type = { nullptr, 0, 16 };

struct Fake_object : Kobject_debug_entry
{
  Fake_object() { register_entry(); }
  ~Fake_object() override { unregister(); }
  Kobject_dyn_type dyn_type() const override { return { &fake_type, this }; }
};

std::string name_of(Kobject_debug_entry const *e)
{
  Telv_kobject_names const *n = Telv_kobject_names::of(e);
  return n ? std::string(n->name(), strnlen(n->name(), Telv_kobject_names::Name_size)) : "<none>";
}

TEST(Telv_kobject_names, stores_cut_and_cleaned_names_and_replaces_them)
{
  Fake_object o;
  EXPECT_EQ(name_of(&o), "<none>");
  struct Case { char const *text; size_t len; char const *stored; };
  Case const cases[] = {
    { "kalvo", 8, "kalvo" },
    { "a-very-long-name-cut-here", 25, "a-very-long-name" },
    { "ab\033[2Jc\x7f" "d", 9, "ab.[2Jc.d" },       // control bytes cannot reach the terminal
    { "xy\0zz", 5, "xy" },
    { "short", 3, "sho" },
  };
  for (Case const &c : cases)
    {
      ASSERT_TRUE(Telv_kobject_names::set(&o, c.text, c.len));
      EXPECT_EQ(name_of(&o), c.stored) << c.text;
    }
  int records = 0;
  for (Kobject_dbg_extension *x = o.extensions(); x; x = x->next())
    ++records;
  EXPECT_EQ(records, 1) << "a new name replaces the old one in its record";
}

TEST(Telv_kobject_names, requests_set_and_get_by_debug_id)
{
  Fake_object o;
  qb_utcb_t in{}, out{};
  std::memcpy(&in.mr[1], "sigma0-ish-name!extra", 20);
  EXPECT_EQ(qb_msg_tag_label(Telv_kobject_names::set_request(&o, qb_msg_tag(0, 6, 0, 0), &in)), 0);
  in.mr[1] = o.dbg_id();
  qb_msg_tag_t r = Telv_kobject_names::get_request(qb_msg_tag(0, 2, 0, 0), &in, &out);
  ASSERT_EQ(qb_msg_tag_label(r), 0);
  EXPECT_EQ(qb_msg_tag_words(r), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char const *>(&out.mr[0])), "sigma0-ish-name!");

  Fake_object unnamed;
  in.mr[1] = unnamed.dbg_id();
  EXPECT_EQ(qb_msg_tag_label(Telv_kobject_names::get_request(qb_msg_tag(0, 2, 0, 0), &in, &out)),
            -QB_ENOENT);
  in.mr[1] = 0xfffff;
  EXPECT_EQ(qb_msg_tag_label(Telv_kobject_names::get_request(qb_msg_tag(0, 2, 0, 0), &in, &out)),
            -QB_ENOENT);
  EXPECT_EQ(qb_msg_tag_label(Telv_kobject_names::get_request(qb_msg_tag(0, 1, 0, 0), &in, &out)),
            -QB_EMSGTOOSHORT);
  // No words after word 0: the object keeps a record with an empty name.
  EXPECT_EQ(qb_msg_tag_label(Telv_kobject_names::set_request(&unnamed, qb_msg_tag(0, 1, 0, 0), &in)), 0);
  EXPECT_EQ(name_of(&unnamed), "");
}

TEST(Telv_kobject_names, a_full_pool_refuses_and_a_deleted_object_gives_its_record_back)
{
  std::vector<std::unique_ptr<Fake_object>> objs;
  for (unsigned i = 0; i < Telv_kobject_names::Pool; ++i)
    {
      objs.emplace_back(new Fake_object);
      ASSERT_TRUE(Telv_kobject_names::set(objs.back().get(), "n", 1)) << i;
    }
  Fake_object one_more;
  qb_utcb_t in{};
  EXPECT_EQ(qb_msg_tag_label(Telv_kobject_names::set_request(&one_more, qb_msg_tag(0, 2, 0, 0), &in)),
            -QB_ENOMEM);
  objs.pop_back();
  EXPECT_TRUE(Telv_kobject_names::set(&one_more, "n", 1));
}

} // namespace
