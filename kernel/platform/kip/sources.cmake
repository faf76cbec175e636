list(APPEND KERNEL_SOURCES kip.cc kip_image.cc)
