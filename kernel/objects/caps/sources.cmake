list(APPEND KERNEL_SOURCES
  obj_space.cc
  cap_pages.cc
  page_owner_info.cc)
