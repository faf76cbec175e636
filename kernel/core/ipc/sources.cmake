list(APPEND KERNEL_SOURCES prio_list.cc sender.cc)
