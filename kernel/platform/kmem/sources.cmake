list(APPEND KERNEL_SOURCES
  region_range_map.cc
  region_table.cc
  buddy_alloc.cc
  boot_phys_alloc.cc
  kmem_alloc.cc
  kernel_page_table.cc
  kmem_map.cc
  kmem_image.cc
  io_window_pages.cc
  memory_quota.cc
  boot_alloc.cc
  kmem_boot_arm.cc
  temp_map.cc
  temp_map_boot.cc
)
