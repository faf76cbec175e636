# kestal_kernel_image(name [extra object libraries ...]): links the kernel objects
# (and, for test kernels, test-only objects) into a kernel ELF.
function(kestal_kernel_image name)
  set(objs $<TARGET_OBJECTS:kernel_objs> $<TARGET_OBJECTS:zlib_deflate>)
  foreach(lib ${ARGN})
    list(APPEND objs $<TARGET_OBJECTS:${lib}>)
  endforeach()
  add_executable(${name} ${objs})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX SUFFIX "")
  set(ld_script ${KESTAL_KERNEL_DIR}/platform/boot/kernel.ld)
  target_link_options(${name} PRIVATE ${KESTAL_ARCH_FLAGS} -nostdlib -static
    -T ${ld_script} -Wl,--build-id=none -Wl,-z,max-page-size=0x1000
    -Wl,--no-warn-rwx-segments -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  target_link_libraries(${name} PRIVATE gcc)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${ld_script})
endfunction()
