#pragma once
// Name spaces: names mapped to capabilities or to objects the root task serves
// itself, in an AVL tree ordered byte-wise (on an equal prefix the shorter first).
#include "cxx/avl_tree.h"
#include "cmdline.h"
#include "debug.h"
#include "server_object.h"

namespace Vum {

class Entry : public cxx::Avl_tree_node
{
public:
  enum Flags : unsigned
  {
    W = 0x1, S = 0x2, R = 0x4, Stored = 0x8, Filled = 0x100, Object = 0x200, Owns_cap = 0x400,
    Static = 0x800,
  };

  Entry(char *name, size_t len, unsigned flags) : _name(name), _len(len), _flags(flags) {}
  ~Entry();

  Text name() const { return Text{ _name, _len }; }
  unsigned flags() const { return _flags; }
  bool filled() const { return _flags & Filled; }
  bool is_static() const { return _flags & Static; }
  bool is_object() const { return _flags & Object; }
  Server_object *object() const { return _obj.get(); }
  // The capability it hands out (the object's gate for object entries).
  qb_cap_sel_t cap() const;

  void set_cap_copy(qb_cap_sel_t sel, bool owns);
  void set_epiface(Server_object *o);
  void add_flags(unsigned f) { _flags |= f; }
  void clear_flags(unsigned f) { _flags &= ~f; }

private:
  char *_name;
  size_t _len;
  unsigned _flags;
  qb_cap_sel_t _cap = QB_INVALID_CAP;
  cxx::Weak_ref<Server_object> _obj;
};

class Name_space : public Server_object
{
public:
  ~Name_space() override;

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
  char const *type_name() const override { return "Vum::Name_space"; }
  Name_space *as_name_space() override { return this; }

  // Entries of the root task itself: static, never replaced; false if the name exists.
  bool add_static_cap(char const *name, qb_cap_sel_t sel, unsigned flags);
  bool add_static_obj(char const *name, Server_object *o, unsigned flags);

  Entry *find(Text name) const { return _tree.find(name); }
  template<typename F> void for_each_entry(F f) const { _tree.for_each(f); }
  // The object at path, walking name spaces; null when the walk fails.
  Server_object *resolve(Text path);
  void dump(Dbg const &d, unsigned level = 1) const;

  // The protocol operations (labels: reply labels).
  long query(Text name, qb_utcb_t *u, unsigned *words);
  long register_obj(unsigned flags, Text name, qb_umword_t const *item);
  long unlink(Text name);

  // The root name space (on the root task's own heap).
  static Name_space &root();

private:
  struct Traits
  {
    static int compare(Text const &k, Entry const &e);
    static Text key(Entry const &e) { return e.name(); }
  };

  Entry *make_entry(Text name, unsigned flags);
  void destroy(Entry *e);
  // A filled entry whose capability still works.
  bool alive(Entry *e) const;

  cxx::Avl_tree<Entry, Text, Traits> _tree;
};

} // namespace Vum
