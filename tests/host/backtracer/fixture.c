/* A small ARM program whose second loadable segment starts at a file offset that is
   not page-aligned: the symboliser must find its link addresses all the same. */
volatile int sink;

__attribute__((noinline, section(".text.first"))) int leaf(int x) {
  sink = x;
  return x * 3;
}

__attribute__((noinline, section(".text.first"))) int middle(int x) {
  int y = leaf(x + 1);
  return y + 7;
}

__attribute__((used, section(".text.pad"))) const char pad[0x400] = {1};

__attribute__((noinline, section(".text.second"))) int outer(int x) {
  int z = middle(x);
  sink = z;
  return z - 1;
}

__attribute__((section(".text.second"))) void _start(void) {
  outer(5);
  for (;;) {
  }
}
