list(APPEND KERNEL_SOURCES hyp_vectors.S debugger_entry.S hyp_fault.cc)
