/* Build settings of the remote-only ARM unwinder the backtrace service links. What the
   C library offers is on; the OS services a local unwinder would need are off. */
#define HAVE_ELF_H 1
#define HAVE_ENDIAN_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_MEMORY_H 1
#define HAVE_SIGNAL_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRINGS_H 1
#define HAVE_STRING_H 1
#define HAVE_SYS_PARAM_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_UNISTD_H 1
#define HAVE__BUILTIN_UNREACHABLE 1
#define HAVE__BUILTIN___CLEAR_CACHE 1
#define STDC_HEADERS 1
/* Call-frame information from .debug_frame: without it the ARM stepper never reads CFI. */
#define CONFIG_DEBUG_FRAME 1
#define PACKAGE "libunwind"
#define PACKAGE_NAME "libunwind"
#define PACKAGE_VERSION "1.6.2"
#define PACKAGE_STRING "libunwind 1.6.2"
#define PACKAGE_TARNAME "libunwind"
#define PACKAGE_BUGREPORT ""
#define PACKAGE_URL ""
#define VERSION "1.6.2"
#define SIZEOF_OFF_T 8
