list(APPEND KERNEL_SOURCES kernel_lib_page.S syscall_page_template.S syscall_page.cc)
