#pragma once
// A gzip file written as uuencoded text lines: deflate from zlib on a fixed heap,
// the gzip header and trailer around it, 45 bytes per line.
#include "platform/types.h"

namespace Gzip {

enum : Mword { Heap_size = 0x1c000, Slots = 16, Line_bytes = 45 };

typedef void (*Output)(char const *text, size_t len);

// heap: Heap_size bytes (or `size`), given once.
void init(void *heap, Mword size, Output out);
// 0 or -1.
int start(char const *name);
int write(char const *data, size_t len);
int finish();
bool open();
// The most of the heap any stream used so far.
Mword peak_use();

} // namespace Gzip
