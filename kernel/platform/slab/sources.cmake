list(APPEND KERNEL_SOURCES slab_cache.cc kmem_slab.cc kmem_slab_binding.cc)
