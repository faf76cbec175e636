list(APPEND KERNEL_SOURCES timeout.cc timeslice_timeout.cc tick_work.cc)
