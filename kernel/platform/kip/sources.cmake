list(APPEND KERNEL_SOURCES kip.cc kip_image.cc kip_clock.S kip_clock_arm.cc)
