list(APPEND KERNEL_SOURCES telv_object.cc telv_object_ops.cc task_images.cc)
