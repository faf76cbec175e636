list(APPEND KERNEL_SOURCES
  ipc_gate.cc
  thread_object.cc
  thread_hooks.cc
  thread_items.cc
  thread_vcpu.cc)
