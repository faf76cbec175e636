/* Build settings of the DWARF reader: 32-bit ELF, the C library's atomics, files read
   through descriptors; no memory mapping, no compressed sections from outside libraries. */
#define BACKTRACE_ELF_SIZE 32
#define BACKTRACE_XCOFF_SIZE 32
#define HAVE_ATOMIC_FUNCTIONS 1
#define HAVE_SYNC_FUNCTIONS 1
#define HAVE_DECL_STRNLEN 1
#define HAVE_DECL_GETPAGESIZE 1
#define HAVE_INTTYPES_H 1
#define HAVE_MEMORY_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRINGS_H 1
#define HAVE_STRING_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_UNISTD_H 1
#define STDC_HEADERS 1
#define SIZEOF_CHAR 1
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_VOID_P 4
#define PACKAGE_NAME "libbacktrace"
#define PACKAGE_VERSION "version-unused"
#define PACKAGE_STRING "libbacktrace version-unused"
#define PACKAGE_TARNAME "libbacktrace"
#define PACKAGE_BUGREPORT ""
#define PACKAGE_URL ""
