list(APPEND KERNEL_SOURCES hyp_vectors.S debugger_entry.S context_swap.S hyp_fault.cc nested_trap.cc user_trap.cc fast_entry.cc)
