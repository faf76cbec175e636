list(APPEND KERNEL_SOURCES vkey.cc vkey_event.cc)
