list(APPEND KERNEL_SOURCES gic.cc gic_init.cc)
