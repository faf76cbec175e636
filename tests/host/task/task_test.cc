#include "task_fakes.h"
#include "../objects/object_fakes.h"
#include "debugger/string_buffer.h"
#include "debugger/tb_entry.h"
#include "objects/base/kobject_reap_list.h"
#include "qb/err.h"
#include "qb/ipc_error.h"
#include "qb/protocols.h"

namespace {

constexpr Mword W = QB_CAP_RIGHT_W, S = QB_CAP_RIGHT_S, WS = W | S;

qb_msg_tag_t task_tag(unsigned words, unsigned items = 0)
{ return qb_msg_tag(QB_PROTO_TASK, words, items, 0); }

class Task_test : public Task_fixture {};

TEST_F(Task_test, creation_charges_and_deletion_refunds_everything)
{
  Task *t = new_task();
  // The task, its level-1 table and its capability directory.
  EXPECT_EQ(quota.current(), Task::Charge + 32 + 4096);
  EXPECT_EQ(t->ref_cnt(), 1u);
  EXPECT_EQ(t->caps(), Space::Caps_all);
  delete t;
  EXPECT_EQ(quota.current(), 0u);
}

TEST_F(Task_test, refused_charges_leave_nothing_behind)
{
  Plain_quota tiny(Task::Charge - 1);
  EXPECT_EQ(Task::create(&tiny), nullptr);
  EXPECT_EQ(tiny.current(), 0u);

  Plain_quota no_dir(Task::Charge + 32 + 100);   // no room for the capability directory
  Task *t = Task::create(&no_dir);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->initialize());
  delete t;
  EXPECT_EQ(no_dir.current(), 0u);
}

TEST_F(Task_test, last_reference_deletes_the_task)
{
  Task *t = new_task();
  t->inc_ref();
  EXPECT_FALSE(t->put());        // a thread still holds the task
  t->put_ref();                  // the thread's drop frees it
  EXPECT_EQ(quota.current(), 0u);
}

TEST_F(Task_test, destroy_unmaps_the_whole_space_with_the_delete_mask)
{
  Task *t = new_task();
  Kobject_reap_list reap;
  t->initiate_deletion(reap.tail());
  reap.del();
  ASSERT_EQ(Fake_task::unmaps.size(), 1u);
  EXPECT_EQ(Fake_task::unmaps[0].space, static_cast<Space *>(t));
  EXPECT_EQ(Fake_task::unmaps[0].fp, 0xfcfu);
  EXPECT_EQ(Fake_task::unmaps[0].mask, 0xc0000002u);
  EXPECT_EQ(quota.current(), 0u);   // put saw the last reference go
}

TEST_F(Task_test, protocol_and_operation_checks)
{
  Task *t = new_task();
  Fake_task::caller = t;
  t->set_caps(Space::Caps_mem | Space::Caps_obj);   // no kernel-user memory
  struct Case
  {
    char const *what;
    int label;
    Mword op;
    unsigned words;
    Mword rights;
    int answer;
  } cases[] = {
    { "wrong protocol", QB_PROTO_THREAD, 2, 2, WS, -QB_EBADPROTO },
    { "x86 ldt", QB_PROTO_TASK, Task::Op_ldt_set_x86, 1, WS, -QB_ENOSYS },
    { "unknown op", QB_PROTO_TASK, 99, 1, WS, -QB_ENOSYS },
    { "map without W", QB_PROTO_TASK, Task::Op_map, 3, S, -QB_EPERM },
    { "unmap without W", QB_PROTO_TASK, Task::Op_unmap, 3, S, -QB_EPERM },
    { "vgic without W", QB_PROTO_TASK, Task::Op_vgicc_map_arm, 2, S, -QB_EPERM },
    { "vgic too short", QB_PROTO_TASK, Task::Op_vgicc_map_arm, 1, WS, -QB_EINVAL },
    { "no virtual GIC", QB_PROTO_TASK, Task::Op_vgicc_map_arm, 2, WS, -QB_ENOSYS },
    { "ku mem without the caps flag", QB_PROTO_TASK, Task::Op_add_ku_mem, 2, WS, -QB_ENOSYS },
    { "cap info with one word", QB_PROTO_TASK, Task::Op_cap_info, 1, WS, -QB_EINVAL },
    { "cap info with four words", QB_PROTO_TASK, Task::Op_cap_info, 4, WS, -QB_EINVAL },
  };
  for (auto const &c : cases)
    {
      utcb.mr[0] = c.op;
      utcb.mr[1] = qb_fpage_mem(0x10000, 12, 0).raw;
      qb_msg_tag_t r = call(t, c.rights, qb_msg_tag(c.label, c.words, 0, 0));
      EXPECT_EQ(qb_msg_tag_label(r), c.answer) << c.what;
      EXPECT_FALSE(qb_msg_tag_has_error(r)) << c.what;
    }
  t->set_caps(Space::Caps_all);
  utcb.mr[0] = Task::Op_add_ku_mem;
  EXPECT_EQ(qb_msg_tag_label(call(t, S, task_tag(2))), -QB_EPERM) << "ku mem without W";
  EXPECT_TRUE(Fake_task::maps.empty());
  EXPECT_TRUE(Fake_task::unmaps.empty());
}

TEST_F(Task_test, cap_info_answers)
{
  Task *t = new_task();
  Task *a = new_task(), *b = new_task();
  put_cap(t, 1, a);
  put_cap(t, 2, a);                 // same object, same rights: the same word
  put_cap(t, 3, b);
  t->obj_space().entry(4)->set(a, W);   // same object, fewer rights
  struct Case { unsigned words; Mword s1, s2; int answer; } cases[] = {
    { 2, 0x1000, 0, 1 },
    { 2, 0x5000, 0, 0 },            // empty slot in a present page
    { 2, 0x300000, 0, 0 },          // no second-level page
    { 2, 0x1800, 0, 0 },            // invalid selector
    { 2, 0x40000000, 0, 0 },        // beyond the table
    { 3, 0x1000, 0x1000, 1 },
    { 3, 0x1000, 0x2000, 1 },
    { 3, 0x1000, 0x3000, 0 },
    { 3, 0x1000, 0x4000, 0 },       // whole words are compared, rights included
    { 3, 0x5000, 0x6000, 1 },       // two empty slots
    { 3, 0x5000, 0x300000, 1 },     // empty slot and missing page both read 0
    { 3, 0xfffff800, 0xfffff8ff, 1 },   // invalid, differing below bit 11
    { 3, 0x800, 0x1800, 0 },
    { 3, 0x800, 0x1000, 0 },
  };
  for (auto const &c : cases)
    {
      utcb.mr[0] = Task::Op_cap_info;
      utcb.mr[1] = c.s1;
      utcb.mr[2] = c.s2;
      EXPECT_EQ(qb_msg_tag_label(call(t, 0, task_tag(c.words))), c.answer)
          << c.words << " " << std::hex << c.s1 << " " << c.s2;
    }
}

// The destination task invoked, the source named by an item in the caller's table.
class Task_map_test : public Task_fixture
{
protected:
  void SetUp() override
  {
    Task_fixture::SetUp();
    caller = new_task();
    dst = new_task();
    src = new_task();
    Fake_task::caller = caller;
    put_cap(caller, 5, src);
    put_cap(caller, 6, new Other_obj);
  }

  // Map of fp from the task in slot src_slot into dst.
  qb_msg_tag_t map(Mword rights, Mword fp, Mword src_slot = 5, Mword kind = QB_FPAGE_OBJ)
  {
    utcb.mr[0] = Task::Op_map;
    utcb.mr[1] = qb_map_item_ctl(0x40000, 0);
    utcb.mr[2] = fp;
    utcb.mr[3] = qb_map_item_ctl(0, 0);
    utcb.mr[4] = (src_slot << 12) | kind;
    return call(dst, rights, task_tag(3, 1));
  }

  Task *caller, *dst, *src;
};

TEST_F(Task_map_test, maps_from_the_named_task_with_the_whole_window)
{
  qb_fpage_t fp = qb_fpage_mem(0x200000, 21, QB_FPAGE_RW);
  qb_msg_tag_t r = map(W, fp.raw);
  EXPECT_EQ(r.raw, qb_msg_tag(0, 0, 0, 0).raw);
  ASSERT_EQ(Fake_task::maps.size(), 1u);
  auto const &m = Fake_task::maps[0];
  EXPECT_EQ(m.from, static_cast<Space *>(src));
  EXPECT_EQ(m.to, static_cast<Space *>(dst));
  EXPECT_EQ(m.fp, fp.raw);
  EXPECT_EQ(m.window, QB_FPAGE_WHOLE_SPACE);
  EXPECT_EQ(m.send_base, qb_map_item_ctl(0x40000, 0));
  EXPECT_EQ(src->ref_cnt(), 1u);    // the operation's references are gone again
  EXPECT_EQ(dst->ref_cnt(), 1u);
}

TEST_F(Task_map_test, keeps_S_only_when_both_task_capabilities_carry_it)
{
  Mword cap_fp = qb_fpage_obj(0x9000, 0, QB_CAP_RIGHT_R | S | W).raw;
  map(W, cap_fp);
  map(WS, cap_fp);
  caller->obj_space().entry(5)->set(src, W);   // the source capability lacks S
  map(WS, cap_fp);
  ASSERT_EQ(Fake_task::maps.size(), 3u);
  EXPECT_EQ(Fake_task::maps[0].fp, cap_fp & ~S);
  EXPECT_EQ(Fake_task::maps[1].fp, cap_fp);
  EXPECT_EQ(Fake_task::maps[2].fp, cap_fp & ~S);
  // A memory flexpage keeps its bit 1 (W) whatever the capabilities.
  map(W, qb_fpage_mem(0x1000, 12, QB_FPAGE_RW).raw);
  EXPECT_EQ(Fake_task::maps[3].fp & QB_FPAGE_W, QB_FPAGE_W);
}

TEST_F(Task_map_test, argument_errors)
{
  Mword fp = qb_fpage_mem(0x1000, 12, QB_FPAGE_RW).raw;
  EXPECT_EQ(qb_msg_tag_label(map(W, fp, 7)), -QB_EINVAL) << "empty slot";
  EXPECT_EQ(qb_msg_tag_label(map(W, fp, 0x40000)), -QB_EINVAL) << "index beyond the table";
  EXPECT_EQ(qb_msg_tag_label(map(W, fp, 6)), -QB_EINVAL) << "not a task";

  qb_msg_tag_t r = map(W, fp, 5, QB_FPAGE_MEMORY);
  EXPECT_TRUE(qb_msg_tag_has_error(r)) << "item not a capability flexpage";
  EXPECT_EQ(utcb.error, QB_IPC_SEMSGOVERFLOW);

  map(W, fp);
  utcb.mr[3] = 0;
  EXPECT_EQ(qb_msg_tag_label(call(dst, W, task_tag(3, 1))), -QB_EINVAL) << "void item";
  EXPECT_EQ(qb_msg_tag_label(call(dst, W, task_tag(3, 0))), -QB_EINVAL) << "no item";
  EXPECT_EQ(qb_msg_tag_label(call(dst, W, task_tag(62, 1))), -QB_EINVAL) << "item beyond the registers";
  EXPECT_EQ(Fake_task::maps.size(), 1u);
}

TEST_F(Task_map_test, a_read_only_source_task_capability_copies_nothing)
{
  caller->obj_space().entry(5)->set(src, S);
  EXPECT_EQ(qb_msg_tag_label(map(WS, qb_fpage_mem(0x1000, 12, QB_FPAGE_RW).raw)), -QB_EPERM);
  EXPECT_TRUE(Fake_task::maps.empty());
}

TEST_F(Task_map_test, failed_map_and_dying_tasks)
{
  Fake_task::map_result = Map_result::Map_failed;
  qb_msg_tag_t r = map(W, qb_fpage_mem(0x1000, 12, QB_FPAGE_RW).raw);
  EXPECT_TRUE(qb_msg_tag_has_error(r));
  EXPECT_EQ(utcb.error, Mword(Map_result::Map_failed));

  Fake_task::map_result = Map_result::Nothing_mapped;   // no error in the low byte
  EXPECT_EQ(map(W, 0).raw, qb_msg_tag(0, 0, 0, 0).raw);

  src->existence_lock()->invalidate();
  EXPECT_EQ(qb_msg_tag_label(map(W, 0)), -QB_EINVAL);
  EXPECT_EQ(Fake_task::maps.size(), 2u);
  EXPECT_EQ(src->ref_cnt(), 1u);
}

TEST_F(Task_map_test, lock_order_and_a_map_into_the_same_task)
{
  auto locks = [] {
    unsigned n = 0;
    for (auto const &e : Fake_obj::events)
      n += e == "lock";
    return n;
  };
  Fake_obj::events.clear();
  map(W, 0);
  EXPECT_EQ(locks(), 2u);

  put_cap(caller, 8, dst);
  Fake_obj::events.clear();
  map(W, 0, 8);
  EXPECT_EQ(locks(), 1u);
  EXPECT_EQ(Fake_task::maps.back().from, Fake_task::maps.back().to);
}

TEST_F(Task_test, unmap_replaces_the_low_bits_of_each_flexpage)
{
  Task *t = new_task();
  Fake_task::unmap_result = 0x5;
  utcb.mr[0] = Task::Op_unmap;
  utcb.mr[1] = 0x80000000;
  utcb.mr[2] = qb_fpage_mem(0x1000, 12, QB_FPAGE_RWX).raw;
  utcb.mr[3] = qb_fpage_obj(0x3000, 0, 0xf).raw;

  EXPECT_EQ(call(t, W, task_tag(2)).raw, qb_msg_tag(0, 2, 0, 0).raw);
  EXPECT_TRUE(Fake_task::unmaps.empty());

  EXPECT_EQ(call(t, W, task_tag(4)).raw, qb_msg_tag(0, 4, 0, 0).raw);
  ASSERT_EQ(Fake_task::unmaps.size(), 2u);
  EXPECT_EQ(Fake_task::unmaps[1].mask, 0x80000000u);
  EXPECT_EQ(utcb.mr[2], (qb_fpage_mem(0x1000, 12, 0).raw) | 0x5);
  EXPECT_EQ(utcb.mr[3], qb_fpage_obj(0x3000, 0, 0).raw | 0x5);

  t->existence_lock()->invalidate();
  qb_msg_tag_t r = call(t, W, task_tag(4));
  EXPECT_TRUE(qb_msg_tag_has_error(r));
  EXPECT_EQ(utcb.error, QB_IPC_ENOT_EXISTENT);
}

TEST_F(Task_test, send_only_invocations_get_no_reply)
{
  Task *t = new_task();
  utcb.mr[0] = Task::Op_cap_info;
  utcb.mr[1] = 0x1000;
  Syscall_frame f{};
  f.tag = task_tag(2).raw;
  t->invoke(QB_OP_SEND, W, &f, &utcb);
  EXPECT_EQ(f.tag, task_tag(2).raw);
  EXPECT_EQ(Fake_task::receive_only_calls, 0u);
}

TEST_F(Task_test, vgic_page_is_mapped_uncached_once)
{
  Task *t = new_task();
  Task::vgic_cpu_page = [] { return Mword(0x00a06000); };
  utcb.mr[0] = Task::Op_vgicc_map_arm;
  utcb.mr[1] = qb_fpage_mem(0x40000000, 12, 0).raw;
  EXPECT_EQ(call(t, W, task_tag(2)).raw, qb_msg_tag(0, 0, 0, 0).raw);
  EXPECT_TRUE(t->vgicc_mapped());
  Mword phys;
  Page_attribs a;
  ASSERT_TRUE(t->v_lookup(0x40000, &phys, nullptr, &a));
  EXPECT_EQ(phys, 0x00a06000u);
  EXPECT_EQ(a.type, Page_attribs::Uncached);
  // Again: the page is there as asked.
  EXPECT_EQ(qb_msg_tag_label(call(t, W, task_tag(2))), 0);

  utcb.mr[1] = qb_fpage_mem(0x40000000, 11, 0).raw;
  EXPECT_EQ(qb_msg_tag_label(call(t, W, task_tag(2))), -QB_EINVAL) << "below a page";
  utcb.mr[1] = qb_fpage_obj(0x40000000, 12, 0).raw;
  EXPECT_EQ(qb_msg_tag_label(call(t, W, task_tag(2))), -QB_EINVAL) << "not memory";

  ASSERT_EQ(t->v_insert(0x90000000, 0x50000, 12, Page_attribs(0xe, Page_attribs::Cached)),
            Mem_space::Insert_ok);
  utcb.mr[1] = qb_fpage_mem(0x50000000, 12, 0).raw;
  EXPECT_EQ(qb_msg_tag_label(call(t, W, task_tag(2))), -QB_EEXIST) << "another frame there";
  Task::vgic_cpu_page = nullptr;
}

// Map and unmap records name the flexpage by its kind; destroy and delete records
// put the debug id first.
TEST(Task_trace_records, print_the_flexpage_by_kind_and_the_destroyed_object)
{
  struct Case { Mword map, word1, fpage; char const *text; };
  Case const cases[] = {
    { 1, 0x1000, 0x00400000 | (12 << 6) | QB_FPAGE_MEMORY | 7,
      "task=[M:2a] snd_base=1000 fpage=[12/mem] addr=400000" },
    { 0, 0xff, (0x3f8u << 12) | (3 << 6) | QB_FPAGE_IO, "task=[U:2a] mask=ff fpage=[3/io] port=3f8" },
    { 1, 0, (5u << 12) | QB_FPAGE_OBJ, "task=[M:2a] snd_base=0 fpage=[0/obj] cap=C:5" },
    { 0, 0, 0xabc00000 | (31 << 6), "task=[U:2a] mask=0 fpage=[31/spc] fpage=abc007c0" },
  };
  for (Case const &c : cases)
    {
      Tb_entry e{};
      e.payload[0] = 0x2a;
      e.payload[1] = c.word1;
      e.payload[2] = c.fpage;
      e.payload[3] = c.map;
      char text[96];
      String_buffer b(text, sizeof(text));
      Task::print_map_op(b, e);
      EXPECT_STREQ(text, c.text);
    }

  Tb_entry e{};
  e.payload[0] = 0xf0123400;
  e.payload[1] = 0x1f;
  e.payload[2] = 0xf0008000;
  e.payload[3] = 0x2000;
  char text[96];
  String_buffer b(text, sizeof(text));
  Kobject::destruction_formatter.print(b, e);
  EXPECT_STREQ(text, "obj=1f [0xf0008000] (0xf0123400) ram=2000");
}

} // namespace
