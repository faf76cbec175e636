#include "signal_calls.h"

#include <errno.h>

#include "errno_numbers.h"
#include "qb/fpage.h"
#include "qb/protocols.h"
#include "qb/utcb.h"
#include "sys/invoke.h"

namespace Posix {

namespace {

constexpr int Itas_label = 0x400a;
enum : qb_umword_t {
  Op_setup_child_thread = 0, Op_remove_thread = 1, Op_sigaction = 2, Op_sigaltstack = 3, Op_sigprocmask = 4,
  Op_sigpending = 5, Op_setitimer = 6, Op_getitimer = 7
};

// The reply rule, as an errno value: 0 for a regular answer with at least `words`.
int answer_error(qb_msg_tag_t tag, qb_utcb_t const *u, unsigned words) {
  if (qb_msg_tag_has_error(tag))
    return 2000 + int(u->error & QB_UTCB_ERROR_CODE_MASK);
  int label = qb_msg_tag_label(tag);
  if (label < 0)
    return errno_from_wire(-label);
  if (qb_msg_tag_words(tag) < words || qb_msg_tag_items(tag) > 31)
    return 1001;
  return 0;
}

void put_thread_item(qb_utcb_t *u, unsigned at, qb_cap_sel_t thread) {
  u->mr[at] = qb_map_item_ctl(0, 0);
  u->mr[at + 1] = qb_fpage_obj(thread, 0, 4).raw;
}

}  // namespace

int itas_setup_child_thread(qb_cap_sel_t itas, qb_cap_sel_t creator, qb_cap_sel_t child, qb_umword_t utcb) {
  if (qb_cap_is_invalid(itas))
    return ENOSYS;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Op_setup_child_thread;
  u->mr[1] = utcb;
  put_thread_item(u, 2, creator);
  put_thread_item(u, 4, child);
  u->br[0] = 0;
  u->br[1] = 0;
  return answer_error(qb_invoke(qb_msg_tag(Itas_label, 2, 2, 0), (itas & QB_CAP_MASK) | QB_OP_CALL), u, 0);
}

int itas_remove_thread(qb_cap_sel_t itas, qb_cap_sel_t thread) {
  if (qb_cap_is_invalid(itas))
    return ENOSYS;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Op_remove_thread;
  put_thread_item(u, 1, thread);
  u->br[0] = 0;
  u->br[1] = 0;
  return answer_error(qb_invoke(qb_msg_tag(Itas_label, 1, 1, 0), (itas & QB_CAP_MASK) | QB_OP_CALL), u, 0);
}

int itas_sigprocmask(qb_cap_sel_t itas, qb_cap_sel_t own_thread, int how, const uint64_t *set,
                     uint64_t *old) {
  if (qb_cap_is_invalid(itas))
    return ENOSYS;
  if (qb_cap_is_invalid(own_thread))
    return 1003;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Op_sigprocmask;
  u->mr[1] = set ? qb_umword_t(how) : ~qb_umword_t(0);
  u->mr[2] = set ? qb_umword_t(*set) : 0;
  u->mr[3] = set ? qb_umword_t(*set >> 32) : 0;
  put_thread_item(u, 4, own_thread);
  u->br[0] = 0;
  u->br[1] = 0;
  qb_msg_tag_t tag =
      qb_invoke(qb_msg_tag(Itas_label, 4, 1, 0), (itas & QB_CAP_MASK) | QB_OP_CALL);
  if (int e = answer_error(tag, u, 2))
    return e;
  if (old)
    *old = uint64_t(u->mr[1]) << 32 | u->mr[0];
  return 0;
}

int itas_sigaction(qb_cap_sel_t itas, int signal, const Wire_action *act, Wire_action *old) {
  if (qb_cap_is_invalid(itas))
    return ENOSYS;
  Wire_action query{0, 0xffffffffu, 0, 0, 0};
  Wire_action a = act ? *act : query;
  if (act)
    a.flags &= ~Sa_restorer;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Op_sigaction;
  u->mr[1] = qb_umword_t(signal);
  u->mr[2] = a.handler;
  u->mr[3] = a.flags;
  u->mr[4] = a.restorer;
  u->mr[5] = a.mask_lo;
  u->mr[6] = a.mask_hi;
  qb_msg_tag_t tag = qb_invoke(qb_msg_tag(Itas_label, 7, 0, 0), (itas & QB_CAP_MASK) | QB_OP_CALL);
  if (qb_msg_tag_has_error(tag) || qb_msg_tag_label(tag) < 0)
    return answer_error(tag, u, 0);
  if (qb_msg_tag_words(tag) < 5)
    return 1001;
  // The previous action is copied out before the item check.
  if (old)
    *old = Wire_action{u->mr[0], u->mr[1], u->mr[2], u->mr[3], u->mr[4]};
  return qb_msg_tag_items(tag) > 31 ? 1001 : 0;
}

int itas_sigaltstack(qb_cap_sel_t itas, qb_cap_sel_t own_thread, const Wire_stack *stack, Wire_stack *old) {
  if (qb_cap_is_invalid(itas))
    return ENOSYS;
  if (qb_cap_is_invalid(own_thread))
    return 1003;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Op_sigaltstack;
  u->mr[1] = stack ? stack->sp : 0;
  u->mr[2] = stack ? stack->flags : ~qb_umword_t(0);
  u->mr[3] = stack ? stack->size : 0;
  put_thread_item(u, 4, own_thread);
  u->br[0] = 0;
  u->br[1] = 0;
  qb_msg_tag_t tag = qb_invoke(qb_msg_tag(Itas_label, 4, 1, 0), (itas & QB_CAP_MASK) | QB_OP_CALL);
  if (int e = answer_error(tag, u, 3))
    return e;
  if (old)
    *old = Wire_stack{u->mr[0], u->mr[1], u->mr[2]};
  return 0;
}

int itas_sigpending(qb_cap_sel_t itas, qb_cap_sel_t own_thread, uint64_t *set) {
  if (qb_cap_is_invalid(itas))
    return ENOSYS;
  if (qb_cap_is_invalid(own_thread))
    return 1003;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Op_sigpending;
  put_thread_item(u, 1, own_thread);
  u->br[0] = 0;
  u->br[1] = 0;
  qb_msg_tag_t tag = qb_invoke(qb_msg_tag(Itas_label, 1, 1, 0), (itas & QB_CAP_MASK) | QB_OP_CALL);
  if (int e = answer_error(tag, u, 2))
    return e;
  *set = uint64_t(u->mr[1]) << 32 | u->mr[0];
  return 0;
}

int itas_itimer(qb_cap_sel_t itas, int which, const Wire_itimer *value, Wire_itimer *old) {
  if (qb_cap_is_invalid(itas))
    return ENOSYS;
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = value ? Op_setitimer : Op_getitimer;
  u->mr[1] = qb_umword_t(which);
  unsigned words = 2;
  if (value) {
    u->mr[2] = qb_umword_t(value->interval_s);
    u->mr[3] = qb_umword_t(value->interval_us);
    u->mr[4] = qb_umword_t(value->value_s);
    u->mr[5] = qb_umword_t(value->value_us);
    words = 6;
  }
  u->br[0] = 0;
  qb_msg_tag_t tag = qb_invoke(qb_msg_tag(Itas_label, words, 0, 0), (itas & QB_CAP_MASK) | QB_OP_CALL);
  if (int e = answer_error(tag, u, 4))
    return e;
  if (old)
    *old = Wire_itimer{int32_t(u->mr[0]), int32_t(u->mr[1]), int32_t(u->mr[2]), int32_t(u->mr[3])};
  return 0;
}

}  // namespace Posix
