list(APPEND KERNEL_SOURCES per_cpu_data.cc per_cpu_binding_arm.cc)
