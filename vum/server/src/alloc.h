#pragma once
// An allocator object: clients create dataspaces, name spaces, logs and smaller
// allocators through it; everything it makes lives on its heap, is charged to its
// quota and dies with it.
#include "heap.h"
#include "server_object.h"

namespace Vum {

class Dataspace;

// The free memory found at start-up.
extern qb_uint64_t found_free_bytes;

class Allocator : public Server_object
{
public:
  Allocator(Quota *parent, size_t limit, unsigned sched_prio_limit)
  : _heap(parent, limit), _sched_prio_limit(sched_prio_limit) {}
  ~Allocator() override;

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
  char const *type_name() const override { return "Allocator"; }

  Dataspace *create_dataspace(long size, unsigned flags, unsigned align, qb_addr_t range_min,
                              qb_addr_t range_max);

  Q_alloc &heap() { return _heap; }
  Quota *quota() { return _heap.quota(); }

  static Allocator &root();

  // A typed factory argument.
  struct Arg
  {
    enum Type : unsigned { None = 0, Int = 1, String = 2 };
    unsigned type = None;
    unsigned len = 0;
    qb_umword_t const *value = nullptr;

    long integer() const { return value ? long(value[0]) : 0; }
    char const *str() const { return reinterpret_cast<char const *>(value); }
  };
  enum : unsigned { Max_args = 8 };
  // The arguments from word 1 of a create request; -1001 when one runs past the end.
  static long parse_args(qb_utcb_t const *u, unsigned words, Arg *args, unsigned *n);

private:
  long create(qb_utcb_t *u, unsigned words, Server_object **out);
  Q_alloc _heap;
  unsigned _sched_prio_limit;
};

} // namespace Vum
