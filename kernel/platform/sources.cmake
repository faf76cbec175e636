list(APPEND KERNEL_SOURCES
  output_lock.cc
  kernel_options.cc
  panic.cc
  platform_control.cc
  reboot_arm.cc
  trap_state.cc
  kernel_image_arm.cc
  cache_arm.cc
  delay_arm.cc
  io_window.cc
  kmem_mmio_arm.cc
)
