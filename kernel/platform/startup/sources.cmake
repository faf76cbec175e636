list(APPEND KERNEL_SOURCES init_calls.cc startup.cc boot_steps.cc boot_debugger_entry.cc exit_question.cc)
list(APPEND KERNEL_SOURCES app_cpu.cc app_cpu_arm.cc app_cpu_tramp.S)
