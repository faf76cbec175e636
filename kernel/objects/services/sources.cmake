list(APPEND KERNEL_SOURCES
  scheduler.cc
  vlog.cc)
