#pragma once
// Where capability tables get their 4 KiB blocks (first level and second-level
// pages): kernel memory. Host tests link their own.
namespace Cap_pages {
void *alloc();            // a 4 KiB block aligned to 4 KiB, or null
void free(void *page);
}
