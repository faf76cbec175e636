list(APPEND KERNEL_SOURCES telv_facade.cc string_buffer.cc tbuf_output.cc tbuf_init.cc)
