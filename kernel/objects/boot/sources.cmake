list(APPEND KERNEL_SOURCES
  std_workload.cc
  initial_kobjects.cc)
