list(APPEND KERNEL_SOURCES perf_cnt.cc)
