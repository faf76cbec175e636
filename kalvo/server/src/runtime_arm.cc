// What the compiler expects of a C library, for a program that has none (the memory
// functions come from the library): static constructors and their destructors, and
// the stubs of a runtime without a heap.
#include <stddef.h>
#include <stdint.h>
#include "log_streams.h"
#include "sys/sys.h"

extern "C" {

// The root pager never ends: destructors are registered and never run.
void *__dso_handle = nullptr;
int __cxa_atexit(void (*)(void *), void *, void *) { return 0; }
int __aeabi_atexit(void *, void (*)(void *), void *) { return 0; }

void __cxa_pure_virtual() { qb_enter_kdebug_text("KALVO: pure virtual function called\n"); }

typedef void (*Init_fn)();
extern Init_fn __preinit_array_start[], __preinit_array_end[];
extern Init_fn __init_array_start[], __init_array_end[];

void kalvo_main(uint32_t kip);

// Called by the entry code with the kernel info page's address.
void kalvo_start(uint32_t kip)
{
  for (Init_fn *f = __preinit_array_start; f < __preinit_array_end; ++f)
    (*f)();
  for (Init_fn *f = __init_array_start; f < __init_array_end; ++f)
    (*f)();
  kalvo_main(kip);
}

} // extern "C"

// There is no heap: a deleting destructor only says so.
void operator delete(void *p, size_t size)
{
  Kalvo::err() << "cxa pure delete operator called for object @" << Qb::hex
               << reinterpret_cast<uintptr_t>(p) << Qb::dec << " size " << size << "\n";
}

void operator delete(void *p) { operator delete(p, 0); }
