// The kernel info page as the image carries it: identity, layout words, the version
// text and the feature strings. The boot loader and the kernel fill in the rest.
#include "qb/kip.h"

#define KIP_VERSION_TEXT                                                 \
  "\033[1;32mWelcome to the Tavo Microkernel!\n"                        \
  "\033[0;32mTavo Microkernel on arm-32\n"                              \
  "Rev: unknown compiled with gcc " __VERSION__ " for i.MX6UL    []\n"   \
  "Build: #1 " __DATE__ " " __TIME__ "\n"                               \
  "\033[0m"

#define KIP_FEATURES "abiver:3\0mapdb\0armv6plus\0arm:hyp\0kip_syscalls\0telv\0"

static_assert(sizeof(KIP_VERSION_TEXT "\0" KIP_FEATURES) <= sizeof(Qb::Kip::version_text));

[[gnu::section(".kip"), gnu::used]]
Qb::Kip kernel_info_page = {
  .magic = Qb::Kip::Magic,
  .version = Qb::Kip::Version,
  .offset_version_strings = Qb::Kip::Version_text_offset / 16,
  .mem_info_offset = Qb::Kip::Mem_desc_offset,
  .mem_info_count = Qb::Kip::Num_mem_descs,
  .version_text = KIP_VERSION_TEXT "\0" KIP_FEATURES,
};
