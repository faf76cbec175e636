list(APPEND KERNEL_SOURCES telv_facade.cc tbuf_output.cc tbuf_init.cc
     telv_core.cc telv_module.cc telv_options.cc push_console.cc telv_entry.cc telv_stack.S
     log_event_table.cc log_event_module.cc telv_list.cc telv_table.cc telv_regex.cc tbuf_view.cc kobject_browser.cc telv_idle.cc
     gzip_stream.cc gzip_console.cc simple_malloc.cc telv_memory.cc telv_memory_arm.cc
     kobject_names.cc kobject_handler.cc kobject_base_handlers.cc kobject_kernel_handlers.cc
     telv_hooks.cc tbuf_value.cc tbuf_pairs.cc)
