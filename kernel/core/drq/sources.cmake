list(APPEND KERNEL_SOURCES cpu_call.cc drq_env.cc tb_entry_drq.cc)
