#pragma once
// What a holder (a factory, the root factory) may charge for the kernel objects made
// on its behalf. Charges and refunds are lock-free compare-and-swap loops on one
// word, so concurrent charges never pass the limit. A limit of 0 means no limit and
// charges nothing.
#include "platform/types.h"

class Memory_quota
{
public:
  enum : Mword { Deleted = 0x80000000 };

  Memory_quota(Memory_quota *parent, Mword limit) : _parent(parent), _current(0), _limit(limit) {}

  // The holder supplies both; release is called when a refund leaves a deleted quota
  // empty, and the holder destroys itself there.
  virtual ~Memory_quota() = 0;
  virtual void release() = 0;

  // Makes q the root quota: no parent, nothing charged, no limit.
  static void construct_root(Memory_quota *q);
  static Memory_quota *root() { return _root; }

  // True when size was charged (or nothing needed charging), false when refused:
  // a negative size, a deleted quota, or a total above the limit or reaching the
  // deleted mark.
  bool alloc(Mword size);
  // The refund of a charge.
  void free(Mword size);

  // Set by the holder when it is deleted; from then on every charge is refused.
  // Answers true when nothing was charged, i.e. no refund will ever call release.
  bool set_deleted();

  bool deleted() const { return current_word() & Deleted; }
  Mword current() const { return current_word() & ~Mword(Deleted); }
  Mword limit() const { return _limit; }
  Memory_quota *parent() const { return _parent; }

private:
  Mword current_word() const { return __atomic_load_n(&_current, __ATOMIC_RELAXED); }

  Memory_quota *_parent;
  Mword _current;          // bytes charged; bit 31 the deleted mark
  Mword _limit;

  static Memory_quota *_root;
};
