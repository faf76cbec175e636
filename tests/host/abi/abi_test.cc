// The shared kernel-user interface. The layouts are fixed by the headers' own
// static_asserts; here the words that the kernel and the user side exchange are checked
// against the values each side writes, and the timeout and tag helpers are run over
// their edges.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include "qb/abi.h"
#include "abi_c_unit.h"

namespace {

// Selector forms the user side sends.
static_assert((QB_INVALID_CAP | QB_OP_RECEIVE) == 0xfffff802u);   // sleep: closed wait on itself
static_assert((QB_INVALID_CAP | QB_OP_WAIT) == 0xfffff806u);      // open wait
static_assert((QB_INVALID_CAP | QB_OP_REPLY_AND_WAIT) == 0xfffff80fu);
static_assert((QB_INVALID_CAP | QB_OP_REPLY_ONLY) == 0xfffff809u);
static_assert((QB_INVALID_CAP | QB_OP_CALL) == 0xfffff803u);      // an operation on the own thread
static_assert(qb_cap_sel(5) == 0x5000 && qb_cap_index(0x16000) == 22);
static_assert(qb_cap_is_invalid(QB_INVALID_CAP) && !qb_cap_is_invalid(0x3ffff000u));
static_assert(qb_cap_sel(QB_CAP_INDEX_LIMIT) == 0x40000000u);

// The same forms under their own names, and the operation words the user side sends.
static_assert(QB_SEL_SLEEP == (QB_INVALID_CAP | QB_OP_RECEIVE));
static_assert(QB_SEL_OPEN_WAIT == (QB_INVALID_CAP | QB_OP_WAIT));
static_assert(QB_SEL_REPLY_AND_WAIT == (QB_INVALID_CAP | QB_OP_REPLY_AND_WAIT));
static_assert(QB_SEL_REPLY_ONLY == (QB_INVALID_CAP | QB_OP_REPLY_ONLY));
static_assert(QB_SERVER_TIMEOUT_NEVER == qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_NEVER).raw);
static_assert(QB_SERVER_TIMEOUT_ABS_BR56 == qb_timeout_pair(QB_TIMEOUT_ZERO, qb_timeout_abs_at_br(QB_SERVER_TIMEOUT_BR)).raw);
static_assert(QB_UTCB_BR_WORD + QB_SERVER_TIMEOUT_BR == 121);     // the expiry in UTCB words 121/122
static_assert((QB_THREAD_OP_EX_REGS | QB_EX_REGS_TRIGGER_EXCEPTION) == 0x20001u);
static_assert(QB_THREAD_OP_MODIFY_SENDERS == 6 && QB_THREAD_OP_SET_TPIDRURO == 16
              && QB_THREAD_OP_REGISTER_DEL_IRQ == 5 && QB_THREAD_OP_CONTROL == 0);
static_assert((QB_THREAD_CTL_SET_PAGER | QB_THREAD_CTL_BIND_TASK | QB_THREAD_CTL_SET_EXC_HANDLER) == 0x1210000u);
static_assert(QB_TASK_OP_MAP == 0 && QB_TASK_OP_UNMAP == 1 && QB_TASK_OP_CAP_VALID == 2
              && QB_TASK_OP_ADD_KU_MEM == 3);
static_assert(QB_UNMAP_SELF == 0x80000000u && (QB_UNMAP_SELF | QB_UNMAP_DELETE) == 0xc0000000u);
static_assert(QB_KOBJECT_OP_BIND == 0x10 && QB_KOBJECT_OP_REFCOUNT == 0);
static_assert(QB_FACTORY_KIND_GATE == 0 && QB_FACTORY_KIND_TASK == -11 && QB_FACTORY_KIND_THREAD == -12
              && QB_FACTORY_KIND_IRQ_SENDER == -18 && QB_FACTORY_KIND_SEMAPHORE == -20);
static_assert(QB_SCHED_OP_RUN_THREAD == 1 && QB_VCON_OP_WRITE == 0 && QB_SEMAPHORE_OP_DOWN == 0);

// Tags that appear as fixed words on one side or the other.
static_assert(qb_msg_tag(QB_PROTO_EXCEPTION, QB_EXC_REGS_WORDS, 0, QB_MSG_TAG_TRANSFER_FPU).raw
              == QB_EXC_MSG_TAG_RAW);
static_assert(QB_EXC_MSG_TAG_RAW == 0xfffb1016u);
static_assert(qb_msg_tag(QB_PROTO_PAGE_FAULT, 2, 0, 0).raw == QB_PF_MSG_TAG_RAW);
static_assert(QB_PF_MSG_TAG_RAW == 0xfffe0002u);
static_assert(qb_msg_tag(-QB_EMSGMISSARG, 0, 0, 0).raw == 0xfc150000u);
static_assert(qb_msg_tag(-QB_EMSGTOOSHORT, 0, 0, 0).raw == 0xfc170000u);

// Timeout pairs of the server loop and of sched_yield.
static_assert(qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_NEVER).raw == 0x04000000u);
static_assert(qb_timeout_pair(QB_TIMEOUT_ZERO, qb_timeout_abs_at_br(56)).raw == 0x04008038u);
static_assert(qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO).raw == 0x04000400u);

// Items and buffers as the loaders, the factory and the kernel write them.
static_assert(qb_fpage_obj(Tavo::Task_cap, 0, QB_CAP_RIGHTS_RWS).raw == 0x1037u);
static_assert(qb_fpage_obj(0x5000 | QB_OP_CALL, 0, 0xf).raw == 0x503fu);   // op bits dropped
static_assert(qb_rcv_buffer_cap(0x5000, 0) == 0x500au);
static_assert(qb_rcv_buffer_cap(0x5000, QB_RCV_BUF_LOCAL_ID) == 0x500eu);
static_assert(qb_map_item_ctl(0, 0) == 8 && qb_map_item_ctl(0x12345678, QB_MAP_ITEM_GRANT) == 0x1234500au);
static_assert(qb_fpage_mem(0xb0000000u, 16, 0).raw == 0xb0000410u);        // a UTCB-area flexpage
static_assert(qb_fpage_order(qb_fpage_from_raw(QB_FPAGE_WHOLE_SPACE)) == 63);
static_assert(qb_fpage_type(qb_fpage_from_raw(QB_FPAGE_WHOLE_SPACE)) == 0);
static_assert(qb_factory_arg(4, QB_FACTORY_ARG_UNSIGNED) == 0x40001u);
static_assert(qb_factory_arg(4, QB_FACTORY_ARG_SIGNED) == 0x40081u);
static_assert(qb_factory_arg(4, QB_FACTORY_ARG_FPAGE) == 0x40003u);
static_assert(QB_BDR_ACCEPT_FPU == 0x1000000u && qb_buf_desc(0, 0, 1, 0) == 0x400u);
static_assert(qb_ipc_error_result(QB_IPC_ENOT_EXISTENT) == -2004);

// How a received capability item says it arrived: a mapped capability of order 0 reads
// as the map bit with the object kind in bits 4-11.
static_assert(QB_RCV_ITEM_CAP_MAPPED == (QB_MAP_ITEM_MAP | QB_FPAGE_OBJ));
static_assert(QB_RCV_ITEM_CAP_LOCAL_ID == (QB_RCV_ITEM_CAP_MAPPED | QB_RCV_ITEM_LOCAL_ID));
static_assert(QB_RCV_ITEM_CAP_OWN_SEL == (QB_RCV_ITEM_CAP_MAPPED | QB_RCV_ITEM_OWN_SEL));

static_assert(qb_exc_class(QB_EXC_ERR_TRIGGERED) == QB_EXC_TRIGGERED);
static_assert(qb_pf_addr(0x10007u) == 0x10000u && qb_pf_is_fetch(0x8004u) && !qb_pf_is_write(0x8004u));

TEST(AbiMsgTag, FieldsReadBackAndLabelIsSigned)
{
  struct Case { int label; unsigned words, items, flags; uint32_t raw; };
  Case const cases[] = {
    { 0, 0, 0, 0, 0x00000000 },
    { -1, 0, 0, 0, 0xffff0000 },
    { -13, 3, 0, QB_MSG_TAG_NO_SWITCH, 0xfff32003 },
    { -14, 5, 1, 0, 0xfff20045 },
    { TAVO_PROTO_DATASPACE, 63, 63, 0, 0x40000fff },
    { TAVO_PROTO_DEBUG_OBJ, 1, 0, QB_MSG_TAG_OPAQUE, 0x80004001 },
    { 0x7fff, 0, 0, QB_MSG_TAG_FLAGS_MASK, 0x7ffff000 },
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(testing::Message() << "label " << c.label);
      qb_msg_tag_t t = qb_msg_tag(c.label, c.words, c.items, c.flags);
      EXPECT_EQ(t.raw, c.raw);
      EXPECT_EQ(qb_msg_tag_label(t), c.label);
      EXPECT_EQ(qb_msg_tag_words(t), c.words);
      EXPECT_EQ(qb_msg_tag_items(t), c.items);
      EXPECT_EQ(qb_msg_tag_flags(t), c.flags);
      EXPECT_EQ(qb_msg_tag_has_error(t), (c.flags & QB_MSG_TAG_ERROR) != 0);
      EXPECT_EQ(abi_c_tag(c.label, c.words, c.items, c.flags), c.raw) << "C and C++ disagree";
      EXPECT_EQ(abi_c_tag_label(c.raw), c.label);
    }
}

// Out-of-range counts and flags must not spill into the neighbouring fields.
TEST(AbiMsgTag, OversizedFieldsAreCut)
{
  qb_msg_tag_t t = qb_msg_tag(-2, 64 + 2, 64 + 1, 0xffff);
  EXPECT_EQ(qb_msg_tag_label(t), -2);
  EXPECT_EQ(qb_msg_tag_words(t), 2u);
  EXPECT_EQ(qb_msg_tag_items(t), 1u);
  EXPECT_EQ(qb_msg_tag_flags(t), QB_MSG_TAG_FLAGS_MASK);
  EXPECT_TRUE(qb_msg_tag_has_error(qb_msg_tag_from_raw(0xfffb9016)));
}

struct Encode_case { uint64_t us; uint16_t word; };

TEST(AbiTimeout, EncodingOfRelativeTimes)
{
  Encode_case const cases[] = {
    { 0, 0x0400 },                                    // zero timeout, not infinite
    { 1, 0x0001 },
    { 1023, 0x03ff },                                 // m 1023, e 0: exact
    { 1024, 0x0600 },                                 // m 512, e 1
    { 1025, 0x0600 },                                 // rounded down
    { 2000000, (11 << 10) | 976 },                    // 1,998,848 us
    { 100000000, (17 << 10) | 762 },                  // 100 s: 99,876,864 us
    { (1ull << 41) - 1, 0x7fff },                     // the longest finite value
    { 1ull << 41, 0x0000 },                           // too long: infinite
    { UINT64_MAX, 0x0000 },
    { 2199023255ull * 1000, (31 << 10) | 1023 },      // 2,199,023,255 ms still finite
    { 2199023256ull * 1000, 0x0000 },                 // 2,199,023,256 ms: infinite
  };
  for (Encode_case c : cases)
    {
      SCOPED_TRACE(testing::Message() << c.us << " us");
      EXPECT_EQ(qb_timeout_from_us(c.us), c.word);
      EXPECT_EQ(abi_c_timeout_from_us(c.us), c.word) << "C and C++ disagree";
    }
}

// Decoding what was encoded gives the time rounded down by less than one step of the
// exponent, never more than asked for; small times come back exactly.
TEST(AbiTimeout, RoundTripLosesLessThanOneMantissaStep)
{
  for (uint64_t us = 1; us < (1ull << 41); us = us * 3 + 1)
    for (uint64_t d : { us, us + 1, us * 2 - 1 })
      {
        if (d >= (1ull << 41))
          continue;
        SCOPED_TRACE(testing::Message() << d << " us");
        uint16_t v = qb_timeout_from_us(d);
        ASSERT_FALSE(qb_timeout_is_never(v));
        ASSERT_FALSE(qb_timeout_is_zero(v));
        ASSERT_FALSE(qb_timeout_is_abs(v));
        uint64_t back = qb_timeout_rel_us(v);
        EXPECT_LE(back, d);
        EXPECT_LT(d - back, 1ull << qb_timeout_exp(v));
        EXPECT_GE(qb_timeout_mant(v), d < 1024 ? 1u : 512u) << "mantissa not normalised";
        if (d < 1024)
          {
            EXPECT_EQ(back, d);
          }
        EXPECT_EQ(abi_c_timeout_rel_us(v), back);
      }
}

TEST(AbiTimeout, DecodingOfEveryForm)
{
  struct Case { uint16_t v; bool never, zero, abs; uint64_t rel_us; unsigned br; };
  Case const cases[] = {
    { 0x0000, true, false, false, 0, 0 },
    { 0x0400, false, true, false, 0, 0 },
    { 0x1400, false, true, false, 0, 0 },          // mantissa 0 with exponent 5: still zero
    { 0x7c00, false, true, false, 0, 0 },
    { 0x0001, false, false, false, 1, 0 },
    { 0x2fd0, false, false, false, 1998848, 0 },
    { 0x7fff, false, false, false, 1023ull << 31, 0 },
    { 0x8005, false, false, true, 0, 5 },
    { 0x8038, false, false, true, 0, 56 },         // the server loop's absolute timeout
    { 0x8039, false, false, true, 0, 56 },         // above 56: the last pair
    { 0x803f, false, false, true, 0, 56 },
    { 0xffc7, false, false, true, 0, 7 },          // bits 6-14 are not used
  };
  for (Case const &c : cases)
    {
      SCOPED_TRACE(testing::Message() << std::hex << c.v);
      EXPECT_EQ(qb_timeout_is_never(c.v), c.never);
      EXPECT_EQ(qb_timeout_is_zero(c.v), c.zero);
      EXPECT_EQ(qb_timeout_is_abs(c.v), c.abs);
      if (!c.abs)
        {
          EXPECT_EQ(qb_timeout_rel_us(c.v), c.rel_us);
        }
      else
        {
          EXPECT_EQ(qb_timeout_abs_br(c.v), c.br);
        }
    }
}

TEST(AbiTimeout, PairKeepsSendHighAndReceiveLow)
{
  qb_timeout_t t = qb_timeout_pair(0x1234, 0xabcd);
  EXPECT_EQ(t.raw, 0x1234abcdu);
  EXPECT_EQ(qb_timeout_snd(t), 0x1234);
  EXPECT_EQ(qb_timeout_rcv(t), 0xabcd);
}

TEST(AbiUtcb, ErrorCodeIsTheLowFiveBits)
{
  qb_utcb_t u {};
  u.error = 0xffffffe9;
  EXPECT_EQ(qb_utcb_error_code(&u), 9u);
  EXPECT_TRUE(qb_ipc_error_in_receive(qb_utcb_error_code(&u)));
  EXPECT_FALSE(qb_ipc_error_in_receive(QB_IPC_SEMAPFAILED));
  EXPECT_EQ(abi_c_utcb_error_offset(), 492u) << "C lays the UTCB out differently";
}

TEST(AbiFpage, FieldsReadBack)
{
  qb_fpage_t m = qb_fpage_mem(0x80012345u, 21, QB_FPAGE_RWX);
  EXPECT_EQ(qb_fpage_addr(m), 0x80012000u);
  EXPECT_EQ(qb_fpage_order(m), 21u);
  EXPECT_EQ(qb_fpage_type(m), QB_FPAGE_MEMORY);
  EXPECT_EQ(qb_fpage_rights(m), QB_FPAGE_RWX);

  qb_fpage_t io = qb_fpage_io(0x3f8, 3);
  EXPECT_EQ(qb_fpage_index(io), 0x3f8u);
  EXPECT_EQ(qb_fpage_order(io), 3u);
  EXPECT_EQ(qb_fpage_type(io), QB_FPAGE_IO);

  qb_fpage_t o = qb_fpage_obj(0x3ffff000u, 64, 0x1f);   // order and rights cut to their fields
  EXPECT_EQ(qb_fpage_index(o), 0x3ffffu);
  EXPECT_EQ(qb_fpage_order(o), 0u);
  EXPECT_EQ(qb_fpage_type(o), QB_FPAGE_OBJ);
  EXPECT_EQ(qb_fpage_rights(o), 0xfu);
  EXPECT_EQ(abi_c_fpage_obj(0x3ffff000u, 64, 0x1f), o.raw);
}

TEST(AbiStartRecords, CapabilityTableEndsAtTheFlagsWord)
{
  Tavo::Env_cap_entry table[3] = {};
  table[0] = { 0x16000, 0, "rom" };
  table[1] = { QB_INVALID_CAP, 0, "" };   // an invalid selector does not end the table
  table[2] = { QB_INVALID_CAP, Tavo::Env_cap_entry::End_flags, {} };
  int n = 0;
  for (Tavo::Env_cap_entry const *e = table; !e->is_end(); ++e)
    ++n;
  EXPECT_EQ(n, 2);
}

} // namespace
