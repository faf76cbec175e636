#pragma once
// The boot modules as files: every module becomes a static dataspace in "rom" (or,
// with the option ":rw", in "rwfs"), and each of the two lists its names in
// ".dirinfo".
#include "cmdline.h"
#include "qb/boot_info.h"
#include "qb/defs.h"

namespace Vum {

class Dataspace;

// Calls map(addr, order) for the largest naturally aligned pieces of [start, end).
template<typename F>
void for_each_piece(qb_uint64_t start, qb_uint64_t end, F map)
{
  while (start < end)
    {
      unsigned order = 12;
      while (order < 31 && !(start & ((qb_uint64_t(2) << order) - 1)) && start + (qb_uint64_t(2) << order) <= end)
        ++order;
      map(qb_addr_t(start), order);
      start += qb_uint64_t(1) << order;
    }
}

// Touching modules form runs of memory that are mapped together, page-aligned.
class Module_runs
{
public:
  using Map = void (*)(qb_addr_t addr, unsigned order, void *ctx);
  Module_runs(Map m, void *ctx) : _map(m), _ctx(ctx) {}

  void add(qb_addr_t start, qb_uint64_t end);
  void finish();

private:
  Map _map;
  void *_ctx;
  bool _open = false;
  qb_uint64_t _start = 0, _end = 0;      // [start, end), page-aligned
};

// The path of a module's command line (blanks behind a backslash belong to it), its
// name (behind the last '/'), and whether ":rw" is among its options.
struct Module_name
{
  Text path, name;
  bool rw = false;
};
Module_name module_name(char const *cmdline);

// A ".dirinfo" listing in page-allocator memory that grows to fit every line.
class Listing
{
public:
  void add(Text name);
  char const *text() const { return _buf; }
  size_t length() const { return _len; }
  size_t capacity() const { return _cap; }

private:
  char *_buf = nullptr;
  size_t _len = 0, _cap = 0;
};

class Name_space;
class Malloc_container;

// Builds "rom" and "rwfs" from the boot information, enters them into root and puts
// their objects on heap.
void init_boot_fs(Qb::Boot_info const *bi, Name_space &root, Malloc_container &heap);

// The dataspace at path from the root name space, or null.
Dataspace *open_file(Text path);

} // namespace Vum
