list(APPEND KERNEL_SOURCES
  boot_stub.S
  boot_map.cc
  kernel_entry.S
)
