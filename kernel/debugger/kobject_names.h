#pragma once
// Names the operator (or a task through the debugger object) gives kernel objects:
// one 16-byte name per object, hung on the object's debug entry. Control bytes are
// stored as '.', since names go straight to the operator's terminal.
#include <stddef.h>
#include "objects/base/kobject_debug_entry.h"
#include "qb/msg_tag.h"
#include "qb/utcb.h"

class Telv_kobject_names : public Kobject_dbg_extension
{
public:
  enum : unsigned { Name_size = 16, Pool = 1024 };

  void const *kind() const override { return kind_id(); }
  static void const *kind_id();

  char const *name() const { return _name; }   // Name_size bytes, zero-filled

  // The object's name record, null when it has none.
  static Telv_kobject_names const *of(Kobject_debug_entry const *e);
  // Sets the name from text (cut at len, at a NUL or at 16 bytes); false when no
  // record is left.
  static bool set(Kobject_debug_entry *e, char const *text, size_t len);
  // The name of the object with that debug id into out (16 bytes and a NUL); false
  // when there is no such object or it has no name.
  static bool get(Mword id, char out[Name_size + 1]);

  // The debugger object's requests: set the name of e from the bytes after word 0
  // (0, or -12 when no record is left); get the name of the object whose debug id is
  // in word 1 (five words, or -2).
  static qb_msg_tag_t set_request(Kobject_debug_entry *e, qb_msg_tag_t tag, qb_utcb_t const *in);
  static qb_msg_tag_t get_request(qb_msg_tag_t tag, qb_utcb_t const *in, qb_utcb_t *out);

  static void *operator new(size_t) noexcept;
  static void operator delete(void *p);

private:
  char _name[Name_size] = {};
};
