#include "signal_requests.h"

namespace Tavo {

namespace {

enum : int { Esrch = -3, Einval = -22, Enosys = -38, Ebadproto = -39, Emsgtooshort = -1001 };
// A capability of the task itself arrives as the receiver's local selector.
enum : uint32_t { Local_cap_bits = 0x3e };

Signal_reply error(int e) {
  Signal_reply r;
  r.label = e;
  return r;
}

Sig_set set_of(uint32_t lo, uint32_t hi) { return Sig_set(lo) | (Sig_set(hi) << 32); }

void put_set(Signal_reply &r, unsigned at, Sig_set s) {
  r.mr[at] = uint32_t(s);
  r.mr[at + 1] = uint32_t(s >> 32);
}

// Words and thread items each operation needs.
struct Need {
  unsigned words, items;
};
constexpr Need needs[] = { { 2, 2 }, { 1, 1 }, { 7, 0 }, { 4, 1 }, { 4, 1 }, { 1, 1 }, { 6, 0 }, { 2, 0 } };

}  // namespace

bool Signal_requests::deliverable(Itas_thread const &t) const {
  return ((t.queue.pending() | _task.pending()) & ~t.blocked) != 0;
}

Itas_thread *Signal_requests::thread_of(Thread_item const &item, int *err) {
  if ((item.word0 & Local_cap_bits) != Local_cap_bits) {
    *err = Einval;
    return nullptr;
  }
  Itas_thread *t = _host.find_thread(item.sel);
  if (!t)
    *err = Esrch;
  return t;
}

Signal_reply Signal_requests::dispatch(int label, uint32_t const *mr, unsigned words, Thread_item const *items,
                                       unsigned num_items) {
  if (label != Label)
    return error(Ebadproto);
  if (words < 1 || words + 2 * num_items > Max_msg_words)
    return error(Emsgtooshort);
  uint32_t const op = mr[0];
  if (op > Getitimer)
    return error(Enosys);
  if (words < needs[op].words || num_items < needs[op].items)
    return error(Emsgtooshort);

  int err = 0;
  switch (op) {
    case Setup_child_thread: {
      // The new thread is named by the second item and checked first; it is not in
      // the table yet.
      if ((items[1].word0 & Local_cap_bits) != Local_cap_bits)
        return error(Einval);
      Itas_thread *creator = thread_of(items[0], &err);
      if (!creator)
        return error(err);
      return error(_host.add_thread(*creator, items[1], mr[1]));
    }
    case Remove_thread: {
      Itas_thread *t = thread_of(items[0], &err);
      return error(t ? _host.remove_thread(*t) : err);
    }
    case Sigaction:
      return sigaction(mr);
    case Setitimer:
    case Getitimer:
      return itimer(mr, op == Setitimer);
    default:
      break;
  }
  Itas_thread *t = thread_of(items[0], &err);
  if (!t)
    return error(err);
  switch (op) {
    case Sigaltstack: return sigaltstack(mr, *t);
    case Sigprocmask: return sigprocmask(mr, *t);
    default: return sigpending(*t);
  }
}

Signal_reply Signal_requests::sigaction(uint32_t const *mr) {
  Sig_action const a{ mr[2], mr[3], mr[4], set_of(mr[5], mr[6]) };
  Sig_action old;
  int const r = _actions.set(mr[1], a, &old);
  if (r < 0)
    return error(r);
  Signal_reply ok;
  ok.words = 5;
  ok.mr[0] = old.handler;
  // Whole: an action saved and put back keeps its reset flag.
  ok.mr[1] = old.flags;
  ok.mr[2] = old.restorer;
  put_set(ok, 3, old.mask);
  return ok;
}

Signal_reply Signal_requests::sigaltstack(uint32_t const *mr, Itas_thread &t) {
  Alt_stack const old = t.alt;
  int const r = t.alt.set(mr[1], mr[2], mr[3]);
  if (r < 0)
    return error(r);
  Signal_reply ok;
  ok.words = 3;
  ok.mr[0] = old.sp;
  ok.mr[1] = old.flags;
  ok.mr[2] = old.size;
  return ok;
}

Signal_reply Signal_requests::sigprocmask(uint32_t const *mr, Itas_thread &t) {
  Sig_set const old = t.blocked;
  int const how = int(mr[1]);
  int const r = change_mask(&t.blocked, how, set_of(mr[2], mr[3]));
  if (r < 0)
    return error(r);
  if ((how == 1 || how == 2) && deliverable(t))
    _host.kick(t);
  Signal_reply ok;
  ok.words = 2;
  put_set(ok, 0, old);
  return ok;
}

Signal_reply Signal_requests::sigpending(Itas_thread &t) {
  Signal_reply ok;
  ok.words = 2;
  put_set(ok, 0, t.queue.pending() | _task.pending());
  return ok;
}

Signal_reply Signal_requests::itimer(uint32_t const *mr, bool set) {
  if (mr[1] != 0)
    return error(Einval);
  uint64_t const now = _host.now_us();
  Itimer_value old;
  if (set) {
    Itimer_value const v{ int32_t(mr[2]), int32_t(mr[3]), int32_t(mr[4]), int32_t(mr[5]) };
    int const r = _timer.set(now, v, &old);
    if (r < 0)
      return error(r);
    _host.timer_changed(_timer);
  } else {
    old = _timer.get(now);
  }
  Signal_reply ok;
  ok.words = 4;
  ok.mr[0] = uint32_t(old.interval_s);
  ok.mr[1] = uint32_t(old.interval_us);
  ok.mr[2] = uint32_t(old.value_s);
  ok.mr[3] = uint32_t(old.value_us);
  return ok;
}

}  // namespace Tavo
