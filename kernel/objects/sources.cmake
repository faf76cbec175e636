list(APPEND KERNEL_SOURCES
  kobject_type_info.cc
  kobject.cc
  kobject_debug_entry.cc
  kobject_map_root.cc
  kobject_reap_list.cc
  rcu_sleeper.cc
  obj_space.cc
  cap_pages.cc
  page_owner_info.cc
  mem_space.cc
  mem_space_vmid.cc
  mem_space_page_sizes.cc
  mem_space_kernel.cc
  kernel_space_boot.cc
  context_rcu_sleeper.cc
  space.cc
  sys_invoke.cc
  sys_invoke_logged.cc
  mem_op.cc
  mem_op_syscall.cc)
list(APPEND KERNEL_SOURCES mapdb.cc mapdb_mem.cc)
list(APPEND KERNEL_SOURCES task.cc task_invoke.cc ku_mem_alloc.cc ku_mem_kernel.cc
  factory.cc factory_registry.cc root_pager_task.cc)
list(APPEND KERNEL_SOURCES thread_object.cc thread_hooks.cc thread_items.cc)
list(APPEND KERNEL_SOURCES std_workload.cc)
list(APPEND KERNEL_SOURCES ipc_gate.cc vlog.cc initial_kobjects.cc)
list(APPEND KERNEL_SOURCES map_util.cc map_mem.cc)
list(APPEND KERNEL_SOURCES irq_object.cc irq_object_slab.cc irq_sender.cc semaphore.cc irq_chip_virt.cc)
list(APPEND KERNEL_SOURCES icu.cc scheduler.cc)
