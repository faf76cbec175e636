list(APPEND KERNEL_SOURCES
  ipi.cc
  ipi_irqs.cc
  ipi_binding.cc
  thread_cpu_state.cc
  tb_entry_thread.cc)
