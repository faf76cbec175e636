#pragma once
// What a served object's type says of the protocols it speaks: its own protocol, its
// base types, and the type's mangled name, asked by the meta protocol.

namespace Qb {

struct Type_info
{
  // The receive resources one request to an object may need.
  struct Demand_t
  {
    unsigned char caps;
    unsigned char flags;
    unsigned char mem;
    unsigned char ports;
  };

  long proto;                         // 0: the type speaks no protocol of its own
  unsigned num_bases;
  Type_info const *const *bases;
  char const *name = nullptr;         // mangled type name; null for the root interface

  // True when this type or any base, searched depth-first, speaks p; 0 never matches.
  bool has_proto(long p) const
  {
    if (p == 0)
      return false;
    if (proto == p)
      return true;
    for (unsigned i = 0; i < num_bases; ++i)
      if (bases[i]->has_proto(p))
        return true;
    return false;
  }
};

} // namespace Qb
