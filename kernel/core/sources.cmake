list(APPEND KERNEL_SOURCES main.cc boot_cpu_steps.cc timer_tick.cc)
