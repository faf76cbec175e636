list(APPEND KERNEL_SOURCES telv_object.cc telv_object_ops.cc task_images.cc object_dump.cc
     log_event_requests.cc)
list(APPEND KERNEL_SOURCES log_switch.cc log_switch_module.cc)
list(APPEND KERNEL_SOURCES kinfo_text.cc kinfo_module.cc cp15_slot.S)
list(APPEND KERNEL_SOURCES hw_break.cc hw_break_module.cc)
list(APPEND KERNEL_SOURCES monitor_module.cc)
list(APPEND KERNEL_SOURCES task_view_module.cc)
list(APPEND KERNEL_SOURCES report_module.cc)
list(APPEND KERNEL_SOURCES ptab_cells.cc dump_cells.cc dump_view.cc dump_module.cc
     ptab_module.cc)
list(APPEND KERNEL_SOURCES rcu_view_module.cc cpu_call_view_module.cc)
list(APPEND KERNEL_SOURCES thread_text.cc thread_list_module.cc tcb_module.cc
     cpustate_module.cc)
list(APPEND KERNEL_SOURCES thread_info.cc sender_view_module.cc mapdb_text.cc)
list(APPEND KERNEL_SOURCES object_refs.cc mapdb_module.cc)
list(APPEND KERNEL_SOURCES objspace_table.cc objspace_cells.cc)
list(APPEND KERNEL_SOURCES view_handlers.cc)
