list(APPEND KERNEL_SOURCES root_quota.cc)
