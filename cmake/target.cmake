# Flags shared by everything that runs on the board.
set(KESTAL_ARCH_FLAGS -march=armv7ve -marm -mfloat-abi=soft)
# The kernel: freestanding C++, no exceptions, no RTTI, no FP/NEON registers.
set(KESTAL_KERNEL_FLAGS ${KESTAL_ARCH_FLAGS}
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
    -fno-common -fno-builtin-printf -O2 -g -Wall -Wextra -Wno-missing-field-initializers -Werror=return-type
    -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
