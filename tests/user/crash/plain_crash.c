/* A program that stores through a null pointer two calls below main, built without
   exception-index tables: only its DWARF frame tables tell how to unwind it. */
#include <stdio.h>

int *volatile target;

__attribute__((noinline)) static void store(int value)
{
  *target = value;
}

__attribute__((noinline)) void crash(int value)
{
  store(value + 1);
  printf("plain-crash: still running\n");
}

int main(void)
{
  printf("plain-crash: storing through a null pointer\n");
  fflush(stdout);
  crash(41);
  return 0;
}
