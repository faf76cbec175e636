list(APPEND KERNEL_SOURCES kformat.cc kstring.cc)
