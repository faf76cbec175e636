#pragma once
// The task's own region map: every region the application attaches, and copies of
// the regions its parent's map holds for the task, whose faults go on to the parent.
// The map answers the region-map protocol, the page faults and exceptions of the
// threads it pages, and a dump of itself. Only the runtime's main thread touches it.
#include <stdlib.h>
#include "cxx/region_map.h"
#include "cxx/rm_server.h"
#include "protocol_table.h"

namespace Itas {

// What backs a region: a dataspace selector of the task itself at an offset, or
// (with the pager flag) the pager the region's faults are forwarded to.
struct Region_handler
{
  qb_uint64_t offset = 0;
  qb_cap_sel_t ds = QB_INVALID_CAP;
  qb_cap_sel_t client_cap = QB_INVALID_CAP;
  unsigned short flags = 0;

  bool has_ds() const;
  void clear(qb_uint64_t offs, unsigned long len) const;
};

struct Node_alloc
{
  void *alloc(unsigned long size) { return malloc(size); }
  void free(void *p, unsigned long) { ::free(p); }
};

using Region_tree = Tavo::Util::Region_map<Region_handler, Node_alloc>;

class Region_map : public Served_object<Region_map>,
                   public Tavo::Util::Rm_server<Region_map, Region_tree, Region_handler>
{
public:
  enum : qb_umword_t { In_area_flag = 0x40000 };

  Region_map(qb_addr_t min, qb_addr_t max);

  Region_tree &rm_map() { return _map; }
  long rm_attach_ds(qb_umword_t const item[2], unsigned long region_flags, Region_handler *h);
  qb_msg_tag_t rm_find(qb_utcb_t *u, unsigned words);
  Qb::Type_info::Demand_t get_buffer_demand() const override { return { 1, 0, 0, 0 }; }

  // Protocol handlers (the table's defaults).
  qb_msg_tag_t op_rm(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);
  qb_msg_tag_t op_page_fault(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);
  qb_msg_tag_t op_io_fault(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);
  qb_msg_tag_t op_exception(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);
  qb_msg_tag_t op_dump(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u);

  // A fault at addr (access bits in its low bits) from pc: 0 once the page is
  // mapped into the task, else -12 or -13. Also for the threads' own fault handlers.
  long resolve_page_fault(qb_umword_t addr, qb_umword_t pc);

  // Copies the regions (forwarded to parent) and areas of the parent's map; false
  // when one cannot be entered.
  bool insert_regions(qb_cap_sel_t parent);
  // Closes the runtime's window: searches pass it by, client changes there get -22.
  bool close_window();

  void dump() const;

private:
  // Region_ops::map: the page of a region's fault into the task.
  long map(Region_handler const &h, qb_umword_t addr, Tavo::Util::Region const &r, bool write);
  long forward_page_fault(qb_cap_sel_t pager, qb_umword_t addr);

  Region_tree _map;
};

} // namespace Itas
