list(APPEND KERNEL_SOURCES
  mem_space.cc
  mem_space_kernel.cc
  mem_space_page_sizes.cc
  mem_space_vmid.cc
  mapdb.cc
  mapdb_mem.cc
  ku_mem_alloc.cc
  ku_mem_kernel.cc
  space.cc
  kernel_space_boot.cc
  mem_op.cc
  map_util.cc
  map_mem.cc)
