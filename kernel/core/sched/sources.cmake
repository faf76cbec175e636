list(APPEND KERNEL_SOURCES sched_context.cc ready_queue.cc tb_entry_sched.cc)
