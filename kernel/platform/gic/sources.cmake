list(APPEND KERNEL_SOURCES gic.cc gic_init.cc gic_h.cc gic_h_init.cc)
