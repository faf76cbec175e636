#pragma once
// The debug record of a kernel object: a running debug id, a place in one global
// list of all objects in creation order (which the debugger walks), and the head of
// the debugger's extension records attached to the object.
#include "objects/base/kobject_type_info.h"
#include "platform/types.h"

class Kobject_debug_entry;

// A record the debugger attaches to an object (a name, say). Its destructor takes
// it off its object's list; the object's destruction deletes whatever is left
// through the deleting destructor, so the class that allocates a record supplies
// its operator delete.
class Kobject_dbg_extension
{
public:
  Kobject_dbg_extension() = default;
  virtual ~Kobject_dbg_extension();
  // Tells the kinds of records apart (each kind answers its own unique address).
  virtual void const *kind() const = 0;

  void attach(Kobject_debug_entry *e);
  void detach();
  Kobject_dbg_extension *next() const { return _next; }

  Kobject_dbg_extension(Kobject_dbg_extension const &) = delete;
  Kobject_dbg_extension &operator=(Kobject_dbg_extension const &) = delete;

private:
  Kobject_dbg_extension *_next = nullptr;
  Kobject_dbg_extension **_pprev = nullptr;
};

// The global list's links; the list head is one of these without an entry around it.
struct Kobject_debug_link
{
  Kobject_debug_link *next;
  Kobject_debug_link *prev;
};

class Kobject_debug_entry
{
public:
  // Answers for the whole object: every kernel object overrides it (Kobject with
  // the object's own answer).
  virtual Kobject_dyn_type dyn_type() const = 0;

  Mword dbg_id() const { return _id; }
  Kobject_dbg_extension *extensions() const { return _extensions; }
  // The first extension of the given kind, or null.
  Kobject_dbg_extension *find_extension(void const *kind) const;

  // The debugger's lookups. They walk the list without its lock; the debugger runs
  // them with the system stopped. An object covers [start, start + size) of its
  // dyn_type answer.
  static Kobject_debug_entry *find_by_address(Address a);   // null: none
  static Mword id_of_address(Address a);                    // ~0: none
  static bool is_kobject_address(Address a);
  static Kobject_debug_entry *find_by_id(Mword id);         // null: none

  // The list in creation order: first() and next() answer null at the end.
  static Kobject_debug_entry *first();
  Kobject_debug_entry *next() const;

protected:
  Kobject_debug_entry() : _link{ nullptr, nullptr }, _id(0) {}
  virtual ~Kobject_debug_entry();

  // Gives the entry the next id and appends it at the tail of the global list.
  // The kernel-object constructor calls it, once its own dyn_type answers.
  void register_entry();

  // Leaves the global list (the kernel-object destructor does it first thing) and
  // deletes the extensions.
  void unregister();

  Kobject_debug_entry(Kobject_debug_entry const &) = delete;
  Kobject_debug_entry &operator=(Kobject_debug_entry const &) = delete;

private:
  friend class Kobject_dbg_extension;
  static Kobject_debug_entry *of_link(Kobject_debug_link *l);

  Kobject_debug_link _link;
  Kobject_dbg_extension *_extensions = nullptr;
  Mword _id;
};

static_assert(sizeof(Kobject_debug_entry) == 20, "interface pointer, next, prev, extensions, id");
