list(APPEND KERNEL_SOURCES
  mux_console.cc
  kernel_console.cc
  filter_console.cc
  kout.cc)
