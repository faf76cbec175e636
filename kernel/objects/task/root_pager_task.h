#pragma once
// The root pager's task: an ordinary task in every respect but its memory space,
// which answers every question with the identity mapping of physical memory. The
// mapping code therefore finds the physical page of the same address behind any
// source address the root pager names, and the page-fault path maps the identity
// itself instead of asking a pager. One static instance, alive while the kernel
// runs; its dyn_type is the task's, so the task protocol serves it unchanged.
#include "objects/task/task.h"

class Root_pager_task : public Task
{
public:
  // Builds the one instance as a task charged nothing (a second call fails the
  // construction assertion).
  static Root_pager_task *create(Memory_quota *quota);

  Mword virt_to_phys(Address virt) const override { return virt; }
  Mword map_max_address() const override { return Map_max_pages; }
  // Always mapped: one block of the largest registered page size, all rights, cached.
  bool v_lookup(Mword virt, Mword *phys, unsigned *order, Page_attribs *attribs) const override;
  bool is_identity_space() const override { return true; }

  // Never freed: it lives in static storage.
  static void operator delete(Root_pager_task *t, std::destroying_delete_t) { t->~Root_pager_task(); }

private:
  explicit Root_pager_task(Memory_quota *quota) : Task(quota) {}
  template<typename> friend class Static_object;
};
