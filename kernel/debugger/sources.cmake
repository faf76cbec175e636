list(APPEND KERNEL_SOURCES telv_facade.cc)
