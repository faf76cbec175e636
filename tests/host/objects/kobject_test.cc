#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include "fakes/capture_console.h"
#include "fakes/fakes.h"
#include "objects/base/kobject_reap_list.h"
#include "platform/console/kout.h"
#include "qb/err.h"
#include "test_objects.h"

using Fake_obj::events;
using Events = std::vector<std::string>;

namespace {

class Kobject_test : public ::testing::Test
{
protected:
  void SetUp() override { Fake::reset(); Fake_obj::reset(); }
};

Mword addr(void const *p) { return reinterpret_cast<Mword>(p); }

// ---------------------------------------------------------------------------
// Type descriptors and casts

TEST_F(Kobject_test, dyn_cast_finds_bases_at_their_offsets)
{
  auto d = std::make_unique<Test_derived>();
  auto p = std::make_unique<Test_prefixed>();
  auto g = std::make_unique<Test_two_iface>();

  // From the interface a capability would hold.
  EXPECT_EQ(cap_cast<Test_derived>(d.get()), d.get());
  EXPECT_EQ(cap_cast<Test_obj>(d.get()), static_cast<Test_obj *>(d.get()));
  EXPECT_EQ(cap_cast<Kobject>(d.get()), static_cast<Kobject *>(d.get()));
  EXPECT_EQ(cap_cast<Test_prefixed>(d.get()), nullptr);

  // A part in front of the object: the held interface is not at the object start.
  Kobject_iface *pi = p.get();
  ASSERT_NE(addr(pi), addr(p.get()));
  EXPECT_EQ(cap_cast<Test_prefixed>(pi), p.get());
  EXPECT_EQ(cap_cast<Kobject>(pi), static_cast<Kobject *>(p.get()));
  EXPECT_EQ(cap_cast<Test_obj>(pi), nullptr);

  // Two interfaces: the whole object is found from either; a base is found only
  // through the interface that lies inside it.
  EXPECT_EQ(cap_cast<Test_two_iface>(g->plain()), g.get());
  EXPECT_EQ(cap_cast<Test_two_iface>(g->ctl()), g.get());
  EXPECT_EQ(cap_cast<Test_plain>(g->plain()), static_cast<Test_plain *>(g.get()));
  EXPECT_EQ(cap_cast<Test_ctl>(g->ctl()), static_cast<Test_ctl *>(g.get()));
  EXPECT_EQ(cap_cast<Test_ctl>(g->plain()), nullptr);
  EXPECT_EQ(cap_cast<Kobject_iface>(g->ctl()), g->ctl());
  EXPECT_EQ(cap_cast<Kobject_iface>(g->plain()), g->plain());
}

TEST_F(Kobject_test, descriptors_chain_to_the_common_root)
{
  EXPECT_EQ(Kobject::type_info.base_count, 1u);
  EXPECT_EQ(Kobject::type_info.bases[0].type, &Kobject_iface::type_info);
  EXPECT_EQ(Kobject::type_info.bases[0].offset, 0u);
  EXPECT_EQ(Kobject_iface::type_info.bases[0].type, &kobject_root_type_info);
  EXPECT_EQ(kobject_root_type_info.base_count, 0u);
  EXPECT_EQ(Test_prefixed::type_info.bases[0].offset, sizeof(Test_prefix));
  EXPECT_EQ(Test_two_iface::type_info.bases[1].offset, sizeof(Test_plain));
  EXPECT_EQ(Test_derived::type_info.size, sizeof(Test_derived));

  Mword r = 0;
  EXPECT_FALSE(kobject_dyn_cast(&kobject_root_type_info, &Kobject::type_info, 0, &r));
  // An offset outside every base finds nothing, even if the type would match.
  EXPECT_FALSE(kobject_dyn_cast(&Test_obj::type_info, &Kobject::type_info,
                                sizeof(Kobject), &r));
}

// The interface's slot order is fixed: the debugger and every class rely on it.
// On this ABI a pointer to a virtual member holds 1 + the slot's byte offset.
template<typename F>
Mword slot_of(F f)
{
  Mword w;
  std::memcpy(&w, &f, sizeof(w));
  return (w - 1) / sizeof(void *);
}

TEST_F(Kobject_test, interface_slots_keep_their_order)
{
  EXPECT_EQ(slot_of(&Kobject_iface::dyn_type), 0u);
  EXPECT_EQ(slot_of(&Kobject_iface::is_local), 1u);
  EXPECT_EQ(slot_of(&Kobject_iface::local_id), 2u);
  EXPECT_EQ(slot_of(&Kobject_iface::initiate_deletion), 3u);
  EXPECT_EQ(slot_of(&Kobject_iface::map_root), 4u);
  EXPECT_EQ(slot_of(&Kobject_iface::dbg_info), 7u);   // 5 and 6: the destructors
  EXPECT_EQ(slot_of(&Kobject_iface::invoke), 8u);
  EXPECT_EQ(slot_of(&Kobject_iface::downgrade), 9u);
  EXPECT_EQ(slot_of(&Kobject::destroy), 10u);
  EXPECT_EQ(slot_of(&Kobject::put), 11u);
}

TEST_F(Kobject_test, parts_lie_in_their_order)
{
  Test_obj o;
  Kobject *k = &o;
  Mword base = addr(k);
  EXPECT_EQ(addr(k->map_root()) - base, 4u);
  EXPECT_EQ(addr(k->dbg_info()) - base, 16u);
  EXPECT_EQ(addr(k->existence_lock()) - base, 36u);

  // Base answers of the interface.
  EXPECT_FALSE(k->is_local(nullptr));
  EXPECT_EQ(k->local_id(), ~Mword(0));
  EXPECT_EQ(k->downgrade(0xf0), k);
  EXPECT_EQ(k->map_root()->count(), 0);
  EXPECT_TRUE(k->existence_lock()->valid());
}

// ---------------------------------------------------------------------------
// The debug list

TEST_F(Kobject_test, debug_ids_run_and_are_never_reused)
{
  auto a = std::make_unique<Test_obj>();
  auto b = std::make_unique<Test_obj>();
  Mword ia = a->dbg_info()->dbg_id();
  EXPECT_EQ(b->dbg_info()->dbg_id(), ia + 1);
  b.reset();
  Test_obj c;
  EXPECT_EQ(c.dbg_info()->dbg_id(), ia + 2);
}

TEST_F(Kobject_test, lookups_by_address_cover_exactly_the_object)
{
  auto p = std::make_unique<Test_prefixed>();
  auto o = std::make_unique<Test_obj>();
  Mword start = addr(p.get());   // the prefix belongs to the object, too
  Mword end = start + sizeof(Test_prefixed);

  struct Case { Mword a; bool found; } cases[] = {
    { start, true }, { start + 4, true }, { end - 1, true }, { end, false }, { start - 1, false },
  };
  for (Case const &c : cases)
    {
      Kobject_debug_entry *e = Kobject_debug_entry::find_by_address(c.a);
      if (c.found)
        {
          EXPECT_EQ(e, p->dbg_info()) << std::hex << c.a - start;
          EXPECT_EQ(Kobject_debug_entry::id_of_address(c.a), p->dbg_info()->dbg_id());
        }
      else
        {
          EXPECT_NE(e, p->dbg_info()) << std::hex << c.a - start;
          EXPECT_FALSE(e && Kobject_debug_entry::id_of_address(c.a) == p->dbg_info()->dbg_id());
        }
    }
  EXPECT_TRUE(Kobject_debug_entry::is_kobject_address(addr(&o->payload[3])));
  EXPECT_EQ(Kobject::from_dbg(Kobject_debug_entry::find_by_address(addr(&o->payload[0]))), o.get());

  Mword id = o->dbg_info()->dbg_id();
  EXPECT_EQ(Kobject_debug_entry::find_by_id(id), o->dbg_info());
  o.reset();
  EXPECT_EQ(Kobject_debug_entry::find_by_id(id), nullptr);

  int not_an_object;
  EXPECT_EQ(Kobject_debug_entry::find_by_address(addr(&not_an_object)), nullptr);
  EXPECT_EQ(Kobject_debug_entry::id_of_address(addr(&not_an_object)), ~Mword(0));
  EXPECT_FALSE(Kobject_debug_entry::is_kobject_address(addr(&not_an_object)));
}

TEST_F(Kobject_test, debug_list_keeps_creation_order)
{
  auto a = std::make_unique<Test_obj>();
  auto b = std::make_unique<Test_obj>();
  auto c = std::make_unique<Test_obj>();
  b.reset();
  std::vector<Kobject_debug_entry *> seen;
  for (Kobject_debug_entry *e = Kobject_debug_entry::first(); e; e = e->next())
    seen.push_back(e);
  ASSERT_EQ(seen, (std::vector<Kobject_debug_entry *>{ a->dbg_info(), c->dbg_info() }));
  EXPECT_FALSE(Fake::cpu.irqs_off);   // the list lock gave the interrupt state back
}

struct Test_extension : Kobject_dbg_extension
{
  static char const kind_tag;
  explicit Test_extension(std::string n) : n(std::move(n)) {}
  ~Test_extension() override { events.push_back("ext gone " + n); }
  void const *kind() const override { return &kind_tag; }
  std::string n;
};
char const Test_extension::kind_tag = 0;

TEST_F(Kobject_test, destructor_deletes_the_debugger_extensions)
{
  auto o = std::make_unique<Test_obj>("o");
  (new Test_extension("a"))->attach(o->dbg_info());
  auto *b = new Test_extension("b");
  b->attach(o->dbg_info());
  EXPECT_EQ(o->dbg_info()->find_extension(&Test_extension::kind_tag), b);

  // An extension deleted on its own leaves the list.
  auto *c = new Test_extension("c");
  c->attach(o->dbg_info());
  delete c;

  events.clear();
  o.reset();
  EXPECT_EQ(events, (Events{ "dtor o", "ext gone b", "ext gone a", "free" }));
}

// ---------------------------------------------------------------------------
// Deletion

TEST_F(Kobject_test, initiate_deletion_invalidates_and_appends)
{
  Test_obj a("a"), b("b");
  Kobject_reap_list l;
  Fake::cpu.irqs_off = false;
  a.initiate_deletion(l.tail());
  b.initiate_deletion(l.tail());
  EXPECT_FALSE(a.existence_lock()->valid());
  EXPECT_FALSE(Fake::cpu.irqs_off);
  EXPECT_EQ(l.head(), &a);
  EXPECT_EQ(a.next_to_reap(), &b);
  EXPECT_EQ(b.next_to_reap(), nullptr);
  EXPECT_EQ(l.tail(), reinterpret_cast<Kobject **>(addr(&b) + 40));
}

TEST_F(Kobject_test, reap_list_destroys_waits_a_grace_period_then_frees)
{
  auto *a = new Test_obj("a");
  auto *b = new Test_obj("b");
  auto *child = new Test_obj("child");   // whose deletion b's destroy starts
  b->on_destroy = child;

  Kobject_reap_list l;
  a->initiate_deletion(l.tail());
  b->initiate_deletion(l.tail());
  Fake::cpu.irqs_off = true;   // the caller may come with interrupts off
  l.del();

  EXPECT_EQ(events, (Events{
    "destroy a", "wait free", "destroy b", "wait free", "destroy child", "wait free",
    "rcu wait", "rcu call", "grace period", "rcu woken",
    "put a", "dtor a", "free", "put b", "dtor b", "free", "put child", "dtor child", "free" }));
  EXPECT_TRUE(Fake::cpu.irqs_off);   // handed back as it came
  EXPECT_FALSE(Fake_obj::sleeper.slept_with_irqs_on);

  // Emptied for reuse: the next object starts a new list.
  EXPECT_TRUE(l.empty());
  Test_obj z("z");
  z.initiate_deletion(l.tail());
  EXPECT_EQ(l.head(), &z);
}

TEST_F(Kobject_test, put_false_keeps_the_object_for_its_last_holder)
{
  auto kept = std::make_unique<Test_obj>("kept");
  kept->keep_alive = true;
  Kobject_reap_list l;
  kept->initiate_deletion(l.tail());
  l.del();
  EXPECT_EQ(events.back(), "put kept");
  EXPECT_TRUE(Kobject_debug_entry::find_by_id(kept->dbg_info()->dbg_id()));
}

TEST_F(Kobject_test, empty_reap_list_waits_for_nothing)
{
  Kobject_reap_list l;
  l.del();
  EXPECT_TRUE(events.empty());
}

TEST_F(Kobject_test, deleting_a_static_object_only_warns)
{
  Capture_console con;
  set_console_output(&con);
  alignas(Test_static) static unsigned char storage[sizeof(Test_static)];
  Test_static *s = new (storage) Test_static;
  Mword id = s->dbg_info()->dbg_id();

  Kobject_reap_list l;
  s->initiate_deletion(l.tail());
  l.del();
  set_console_output(nullptr);

  EXPECT_NE(con.text.find("WARNING: tried to delete kernel Vlog object.\r\n"), std::string::npos) << con.text;
  EXPECT_EQ(Kobject_debug_entry::find_by_id(id), nullptr);   // it ran the destructor
}

// ---------------------------------------------------------------------------
// The generic kernel-object operation

TEST_F(Kobject_test, dec_refcnt_op_lowers_the_count_within_bounds)
{
  struct Case { Smword count; unsigned words; Mword w0, w1; int label; Smword after; } cases[] = {
    { 3, 2, 0, 1, 0, 2 },
    { 3, 2, 0, 0, 0, 3 },                 // 0 answers the count unchanged
    { 3, 2, 0, 3, 0, 0 },
    { 3, 2, 1, 1, -QB_ENOSYS, 3 },        // word 0 names another operation
    { 3, 1, 0, 1, -QB_EINVAL, 3 },        // too short
    { 3, 2, 0, 4, -QB_EINVAL, 3 },        // below zero
    { 3, 2, 0, Mword(-1), -QB_EINVAL, 3 },// raising the count
  };
  for (Case const &c : cases)
    {
      Test_obj o;
      o.map_root()->set_count(c.count);
      qb_utcb_t u = {};
      u.mr[0] = c.w0;
      u.mr[1] = c.w1;
      qb_msg_tag_t t = o.dec_refcnt_op(qb_msg_tag(-10, c.words, 0, 0), &u);
      EXPECT_EQ(qb_msg_tag_label(t), c.label) << c.w0 << " " << c.w1;
      EXPECT_EQ(o.map_root()->count(), c.after);
      if (c.label == 0)
        {
          EXPECT_EQ(qb_msg_tag_words(t), 1u);
          EXPECT_EQ(Smword(u.mr[0]), c.after);
        }
      else
        EXPECT_EQ(qb_msg_tag_words(t), 0u);
    }
}

TEST_F(Kobject_test, dec_refcnt_op_holds_the_mapping_lock_once_locks_are_on)
{
  Test_obj o;
  o.map_root()->set_count(2);
  qb_utcb_t u = {};
  u.mr[1] = 1;
  mapping_locks_enabled = true;
  o.dec_refcnt_op(qb_msg_tag(-10, 2, 0, 0), &u);
  mapping_locks_enabled = false;
  EXPECT_EQ(events, (Events{ "lock", "unlock" }));
}

} // namespace
