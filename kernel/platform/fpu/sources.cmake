list(APPEND KERNEL_SOURCES fpu.cc fpu_slab.cc)
