#pragma once
// A task's capability table: capability index -> (interface, rights). Two levels:
// a 4 KiB first level of 1024 words, word i the address of the page that holds
// indices i*256 .. i*256+255 (or 0), and 4 KiB pages of 256 Capability_entry
// slots. Every table block is charged to the owning task's quota.
//
// Readers take no lock: the system-call entry walks the table with interrupts off
// on every call, and blocks and objects are freed only after an RCU grace period.
// New blocks are cleared before they are published, so a reader sees 0 or a
// cleared block. Changes happen under the mapping code's locks.
#include "objects/caps/capability_entry.h"
#include "platform/types.h"

class Kobject_iface;
class Kobject_reap_list;
class Memory_quota;
class Space;

class Obj_space
{
public:
  enum : Mword
  {
    Index_limit = 0x40000,          // indices 0 .. 0x3ffff
    Slots_per_page = 256,
    Dir_words = 1024,
    Block_size = 4096,
  };

  enum Insert_result
  {
    Insert_ok = 0,          // an empty slot was filled
    Insert_same = 1,        // the slot names this object with exactly these rights
    Insert_widened = 2,     // the slot names this object; the rights were added
    Insert_no_mem = 3,      // no memory or quota, or the index is out of range
    Insert_other = 4,       // the slot names another object
  };

  // What a lookup finds: the interface and the rights (R included); obj null for
  // an empty slot or an index outside the table.
  struct Cap
  {
    Kobject_iface *obj;
    Mword rights;
    bool valid() const { return obj != nullptr; }
    Mword ws() const { return rights & Capability_entry::Obj_rights_mask; }   // as invoke gets them
    bool deletable() const { return rights & QB_CAP_RIGHT_D; }
  };

  // quota pays for the table blocks; owner is the space the table belongs to (the
  // debugger finds the task through it).
  Obj_space(Memory_quota *quota, Space *owner) : _quota(quota), _owner(owner) {}

  // The first level, allocated at task creation; insert allocates it too.
  bool alloc_dir();

  // The slot for index, or null when its level is missing or the index is out of
  // range. Allocates nothing.
  Capability_entry *entry(Mword index) const
  {
    if (index >= Index_limit)
      return nullptr;
    return entry_in_range(index);
  }

  // The same for an index the caller has found below Index_limit.
  Capability_entry *entry_in_range(Mword index) const
  {
    // Without a first level the shared empty one answers: no test for it here.
    Capability_entry *const *dir = __atomic_load_n(&_dir, __ATOMIC_RELAXED);
    // The address dependency orders the reads after the block's publication.
    Capability_entry *page = __atomic_load_n(&dir[index / Slots_per_page], __ATOMIC_RELAXED);
    return page ? &page[index % Slots_per_page] : nullptr;
  }

  Cap lookup(Mword index) const
  {
    Capability_entry const *e = entry(index);
    if (!e)
      return Cap{ nullptr, 0 };
    Mword w = e->obj_word();
    if (!w)
      return Cap{ nullptr, 0 };
    // Rights from the same read of the object word as the object.
    return Cap{ reinterpret_cast<Kobject_iface *>(w & ~Mword(Capability_entry::Obj_rights_mask)),
                (e->rights_byte() & 0xfc) | (w & Capability_entry::Obj_rights_mask) | QB_CAP_RIGHT_R };
  }

  // The table insert: see Insert_result. Does not touch the object's capability
  // list: on Insert_ok *slot is the new slot and the caller links it. order must be
  // 0.
  Insert_result insert(Kobject_iface *o, Mword index, unsigned order, Mword rights,
                       Capability_entry **slot);

  // Gives back every block (and the page records) when the task goes: from its
  // destruction, after the grace period, so no lock-free reader is left. Every
  // slot must be empty by then.
  void release_tables();

  Space *owner() const { return _owner; }
  Memory_quota *quota() const { return _quota; }

private:
  Capability_entry **new_block();
  void free_block(void *b);
  Capability_entry *page_for(Mword index);

  bool has_dir() const { return _dir != _no_dir; }

  // The first level of every table that has none of its own yet: all empty, never
  // written.
  static Capability_entry *_no_dir[Dir_words];

  Capability_entry **_dir = _no_dir;
  Memory_quota *_quota;
  Space *_owner;
};

// Boot-time insertion of the first capability of a fresh object into slot index
// (all rights, counted, with D): whatever the slot held before is removed first,
// and that object's deletion starts on reap_list if it was its last capability.
// False when the index is out of range or no memory is left.
bool map_obj_initially(Kobject_iface *o, Obj_space *os, Mword index, Kobject_reap_list *reap_list);
