list(APPEND KERNEL_SOURCES cpu.cc core_setup.cc)
