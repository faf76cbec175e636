#pragma once
// The region map the root task serves for a task: the task's pager (page faults
// answered from the dataspaces attached to it, I/O-port faults refused) and the
// region-map protocol by which the task and its loader attach and detach dataspaces
// and reserve areas. Its nodes live on the heap that holds the map.
#include "cxx/region_map.h"
#include "cxx/rm_server.h"
#include "dataspace.h"
#include "heap.h"
#include "server_object.h"

namespace Vum {

// What backs a region: a weak reference to a root-task dataspace (null for a reserved
// region, or after the dataspace died), the offset into it, the client's selector.
struct Region_handler
{
  qb_uint64_t offset = 0;
  qb_cap_sel_t client_cap = QB_INVALID_CAP;
  unsigned short flags = 0;
  cxx::Weak_ref<Dataspace> ds;

  Region_handler() = default;
  Region_handler(Region_handler const &o) { *this = o; }
  Region_handler &operator=(Region_handler const &o)
  {
    offset = o.offset;
    client_cap = o.client_cap;
    flags = o.flags;
    ds.set(o.ds.get());
    return *this;
  }

  bool has_ds() const { return ds.get() != nullptr; }
  void clear(qb_uint64_t offs, unsigned long len) const
  {
    if (Dataspace *d = ds.get())
      d->clear(qb_umword_t(offs), qb_umword_t(len));
  }
};

// Nodes come from the heap page owner of the map object and go back to theirs.
struct Region_node_alloc
{
  void const *map;
  void *alloc(unsigned long size) { return Malloc_page::of(map)->owner->alloc(size, 8); }
  void free(void *p, unsigned long) { Malloc_page::of(p)->owner->free(p); }
};

using Region_tree = Tavo::Util::Region_map<Region_handler, Region_node_alloc>;

class Region_map : public Server_object,
                   public Tavo::Util::Rm_server<Region_map, Region_tree, Region_handler>
{
public:
  // The user address space a task gets.
  enum : qb_addr_t { User_min = 0, User_max = 0xbfffffff };

  // kip: the kernel info page whose reserved virtual ranges stay closed (null: none).
  explicit Region_map(void const *kip, qb_addr_t min = User_min, qb_addr_t max = User_max);

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
  char const *type_name() const override { return "Region_map"; }

  Region_tree &rm_map() { return _map; }
  long rm_attach_ds(qb_umword_t const item[2], unsigned long region_flags, Region_handler *h);
  qb_msg_tag_t rm_find(qb_utcb_t *, unsigned) { return err_reply(-1); }

  // A page fault at addr (access bits in its low bits) from pc: the reply.
  qb_msg_tag_t page_fault(qb_umword_t addr, qb_umword_t pc, qb_utcb_t *u);

private:
  void reserve_kip_ranges(void const *kip);

  Region_tree _map;
};

} // namespace Vum
