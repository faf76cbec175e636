/* The unwinder's ELF symbol lookup (names of functions in a mapped image). Its remote
   build leaves the lookup out, although a remote unwinder with the image at hand needs
   it; this unit builds the library's own code for 32-bit images. */
#include "elf32.h"
#undef UNW_REMOTE_ONLY_SKIP
#include "elfxx.c"
