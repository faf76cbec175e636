#pragma once
// Which task owns a capability-table page, and which index the page starts at.
// Objects list the capability nodes that name them; from a node's address the
// debugger finds its page, and the page's record here gives the owning space and,
// with the slot's position in the page, the capability index.
//
// A hash of 1024 buckets on the page's number; each bucket has its own spin lock
// taken with IRQ and FIQ masked, so records can come and go from any CPU.
#include "platform/byte_spin_lock.h"
#include "platform/types.h"

class Space;

struct Page_owner_info
{
  enum : Mword { Buckets = 1024 };

  struct Bucket
  {
    Page_owner_info *head = nullptr;
    Byte_spin_lock lock;
  };

  Page_owner_info *next;
  Mword page;          // the page's kernel virtual address >> 12
  Mword base_index;    // capability index of the page's first slot
  Space *owner;

  // The kernel's table, zero from the start.
  static Bucket table[Buckets];

  // One record from its slab cache; null when memory is exhausted.
  static Page_owner_info *alloc();
  static void free(Page_owner_info *r);

  static void insert(Bucket *table, Page_owner_info *r);
  // The first record for page, or null.
  static Page_owner_info *lookup(Bucket *table, Mword page);
  // Unlinks and answers the first record for page (the caller frees it), or null.
  static Page_owner_info *remove(Bucket *table, Mword page);

  // Builds the slab cache (the start-up does it once; tests may call it again).
  static void init_cache();

private:
  static Bucket &bucket(Bucket *table, Mword page) { return table[page & (Buckets - 1)]; }
};
