list(APPEND KERNEL_SOURCES prio_list.cc sender.cc thread_ipc.cc thread_transfer.cc)
