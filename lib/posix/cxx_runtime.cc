// What the C++ runtime keeps per thread: the exception globals live in TLS, so that
// every thread has its own caught-exception stack.
extern "C" {

struct Cxa_eh_globals
{
  void *caught_exceptions;
  unsigned int uncaught_exceptions;
  void *propagating_exceptions;   // the EHABI unwinder's list
};

namespace {
__thread Cxa_eh_globals eh_globals;
}

Cxa_eh_globals *__cxa_get_globals() { return &eh_globals; }
Cxa_eh_globals *__cxa_get_globals_fast() { return &eh_globals; }

} // extern "C"
