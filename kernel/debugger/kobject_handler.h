#pragma once
// What the debugger's views know about kernel objects, per object type: handlers
// registered with the object browser add a summary, a detail screen, a followed
// link, keys of their own, a record for the object dump, and the debugger object's
// object requests. Typed handlers serve one type (and the types derived from it);
// generic handlers serve every object and all run, in registration order.
#include <stdint.h>
#include "objects/base/kobject_debug_entry.h"
#include "qb/msg_tag.h"
#include "qb/utcb.h"

class String_buffer;

// An object's record in the binary object dump: 64 bytes, little-endian. Handlers
// write the kind and the kind's values at bytes 24-63; the rest is the dump's.
struct Telv_kobject_info
{
  enum : unsigned { Size = 64 };
  uint8_t bytes[Size];

  // Bits 0-4 of the first 64-bit field (the debug id above them stays).
  void set_kind(unsigned kind) { bytes[0] = uint8_t((bytes[0] & ~0x1fu) | (kind & 0x1f)); }
  void put(unsigned offset, Unsigned64 v, unsigned size = 8)
  {
    for (unsigned i = 0; i < size && offset + i < Size; ++i)
      bytes[offset + i] = uint8_t(v >> (8 * i));
  }
  // At most max bytes of text, the rest of the field zero (as strncpy does).
  void put_text(unsigned offset, char const *text, unsigned max)
  {
    for (unsigned i = 0; i < max && offset + i < Size; ++i)
      {
        bytes[offset + i] = uint8_t(text ? *text : 0);
        if (text && *text)
          ++text;
      }
  }
};

class Telv_kobject_handler
{
public:
  // A typed handler when type is given, else a generic one.
  explicit Telv_kobject_handler(Kobject_type_info const *type = nullptr) : _type(type) {}
  virtual ~Telv_kobject_handler() = default;

  // An object request of the debugger object (word 0 holds the operation's low
  // byte); true when handled, with the reply tag in *reply.
  virtual bool serve_request(Kobject_debug_entry *, qb_msg_tag_t, qb_utcb_t *, qb_utcb_t *,
                             qb_msg_tag_t *)
  { return false; }
  // The task the object belongs to, or null.
  virtual Kobject_debug_entry *owner_task(Kobject_debug_entry *) { return nullptr; }
  // The detail screen; true when the caller must redraw (the handler waited for a key).
  virtual bool print_details(Kobject_debug_entry *, int level) { (void)level; return false; }
  // Appends to the object's one-line summary.
  virtual void print_summary(String_buffer &, Kobject_debug_entry *, bool dense) { (void)dense; }
  // Fills the object's dump record; true when it did.
  virtual bool describe(Telv_kobject_info *, Kobject_debug_entry *) { return false; }
  // Where Tab goes from the object.
  virtual Kobject_debug_entry *linked_object(Kobject_debug_entry *o) { return o; }
  // A key pressed on the object in a list or table: 1 when it acted (the caller
  // redraws), 0 when the key is not its own.
  virtual int on_key(Kobject_debug_entry *, int key) { (void)key; return 0; }
  // A short key help for the status line ("o=objspace"), or null.
  virtual char const *key_hint(Kobject_debug_entry *) { return nullptr; }

  Kobject_type_info const *type() const { return _type; }
  Telv_kobject_handler *next() const { return _next; }

  Telv_kobject_handler(Telv_kobject_handler const &) = delete;
  Telv_kobject_handler &operator=(Telv_kobject_handler const &) = delete;

private:
  friend class Telv_kobject_registry;
  Kobject_type_info const *_type;
  Telv_kobject_handler *_next = nullptr;
};

// The modes of the object list: a ring whose head ("[ALL]") keeps every object.
struct Telv_object_filter
{
  char const *title;
  bool (*keep)(Kobject_debug_entry const *);   // null: every object
  Telv_object_filter *next = nullptr;
  bool passes(Kobject_debug_entry const *o) const { return !keep || keep(o); }
};

class Telv_kobject_registry
{
public:
  // The kernel's registry; its handlers and modes are static objects built at boot.
  static Telv_kobject_registry &kernel();

  // Appends a handler to the typed list when it names a type, else to the generic
  // one. Nothing is ever taken off.
  void add(Telv_kobject_handler *h);
  Telv_kobject_handler *first_typed() const { return _typed; }
  Telv_kobject_handler *first_generic() const { return _generic; }

  // The first typed handler serving the object's type or one of its bases; null: none.
  Telv_kobject_handler *find(Kobject_debug_entry const *o) const;

  // "id address [kind]" and every handler's addition; each handler's key hint is
  // appended to hints as " <hint>". Either buffer may be null.
  void summary_line(String_buffer *text, String_buffer *hints, bool dense,
                    Kobject_debug_entry *o) const;

  // An object request of the debugger object (word 0 is cut to the operation's low
  // byte first): the typed handler, then every generic one, until one serves it.
  // No object: -22; nobody: -38.
  qb_msg_tag_t dispatch(Kobject_debug_entry *o, qb_msg_tag_t tag, qb_utcb_t *in,
                        qb_utcb_t *out) const;

  // A key offered to every generic handler, then to the typed one; the results ORed.
  int offer_key(Kobject_debug_entry *o, int key) const;
  // The typed handler's link, the object itself without one.
  Kobject_debug_entry *linked_object(Kobject_debug_entry *o) const;

  // The head mode, then those added, each right after the head.
  void set_head_filter(Telv_object_filter *f);
  void add_filter(Telv_object_filter *f);
  Telv_object_filter *first_filter() const { return _filters; }
  // The mode after f, the head after the last.
  Telv_object_filter *next_filter(Telv_object_filter const *f) const;

private:
  Telv_kobject_handler *_typed = nullptr, **_typed_tail = &_typed;
  Telv_kobject_handler *_generic = nullptr, **_generic_tail = &_generic;
  Telv_object_filter *_filters = nullptr, *_head = nullptr;
};

namespace Telv_kobject {

// True when the object's dynamic type is t or has t among its bases.
bool is_a(Kobject_debug_entry const *o, Kobject_type_info const *t);
// The printed kind of an object (an exact match of its dynamic type); the kernel's
// table of kinds.
char const *type_name(Kobject_debug_entry const *o);

} // namespace Telv_kobject
