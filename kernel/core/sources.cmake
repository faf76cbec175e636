list(APPEND KERNEL_SOURCES
  main.cc
  app_cpu_thread.cc
  boot_cpu_steps.cc
  timer_tick.cc
  context.cc
  context_switch.cc
  tb_entry_csw.cc
  switch_lock.cc
  thread.cc
  thread_state.cc
  thread_kill.cc
  thread_fpu.cc
  thread_migration.cc
  tick_binding.cc)
