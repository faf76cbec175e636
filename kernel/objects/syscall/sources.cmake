list(APPEND KERNEL_SOURCES
  sys_invoke.cc
  sys_invoke_logged.cc
  mem_op_syscall.cc)
