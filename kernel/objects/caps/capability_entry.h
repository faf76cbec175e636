#pragma once
// One slot of a capability table, 16 bytes so that a 4 KiB page holds 256:
// the object word (interface pointer | W | S; 0 = empty), the slot's link in the
// object's list of capabilities, and the rights byte (bits 3-7). A list node is the
// address of the link, so the entry is node - 4; the debugger relies on that.
#include "qb/types.h"
#include "platform/types.h"

class Kobject_iface;

// A node of an object's capability list: next node, and the word that points here
// (the list head or the previous node's next).
struct Cap_link
{
  Cap_link *next;
  Cap_link **pprev;
};

class Capability_entry
{
public:
  enum : Mword
  {
    Obj_rights_mask = QB_CAP_RIGHTS_WS,    // kept in the object word
    Byte_rights_mask = 0xf8,               // D, counted, class rights
    Read_right = QB_CAP_RIGHT_R,           // implied, never stored
  };

  // The object word is read by the system-call entry without any lock: writers
  // store it in one go.
  Mword obj_word() const { return __atomic_load_n(&_obj, __ATOMIC_RELAXED); }
  bool empty() const { return obj_word() == 0; }
  Kobject_iface *obj() const { return reinterpret_cast<Kobject_iface *>(obj_word() & ~Obj_rights_mask); }
  // The rights as map items and the debugger see them.
  Mword rights() const { return (_rights & 0xfc) | (obj_word() & Obj_rights_mask) | Read_right; }
  bool counted() const { return _rights & QB_CAP_RIGHT_COUNTED; }
  bool deletable() const { return _rights & QB_CAP_RIGHT_D; }
  uint8_t rights_byte() const { return _rights; }

  // Fills an empty slot; the caller links the node.
  void set(Kobject_iface *o, Mword rights)
  {
    _rights = uint8_t(rights & Byte_rights_mask);
    _link = Cap_link{ nullptr, nullptr };
    __atomic_store_n(&_obj, reinterpret_cast<Mword>(o) | (rights & Obj_rights_mask), __ATOMIC_RELEASE);
  }
  void add_rights(Mword rights)
  {
    __atomic_store_n(&_obj, obj_word() | (rights & Obj_rights_mask), __ATOMIC_RELAXED);
    _rights = uint8_t(_rights | (rights & Byte_rights_mask));
  }
  // Replaces the rights of an occupied slot, keeping its object and its node.
  void replace_rights(Mword rights)
  {
    __atomic_store_n(&_obj, (obj_word() & ~Obj_rights_mask) | (rights & Obj_rights_mask), __ATOMIC_RELAXED);
    _rights = uint8_t(rights & Byte_rights_mask);
  }
  void set_rights_byte(uint8_t r) { _rights = uint8_t(r & Byte_rights_mask); }
  // Empties the slot; its node must already be out of the list (or the list gone).
  void clear()
  {
    __atomic_store_n(&_obj, Mword(0), __ATOMIC_RELAXED);
    _rights = 0;
  }

  Cap_link *node() { return &_link; }
  static Capability_entry *of_node(Cap_link *n)
  { return reinterpret_cast<Capability_entry *>(reinterpret_cast<char *>(n) - Link_offset); }

private:
  enum : Mword { Link_offset = 4 };

  Mword _obj;
  Cap_link _link;
  uint8_t _rights;
  uint8_t _pad[3];

  friend struct Capability_entry_layout;
};

struct Capability_entry_layout
{
  static_assert(sizeof(Capability_entry) == 16, "256 slots fill a 4 KiB page");
  static_assert(__builtin_offsetof(Capability_entry, _link) == Capability_entry::Link_offset,
                "a node is the entry's address + 4");
  static_assert(__builtin_offsetof(Capability_entry, _rights) == 12, "rights byte in word 3");
};
