/* What configure writes for a C library with <stdint.h>. */
#include <stdint.h>
