/* A program that stores through a null pointer below a frame that only .eh_frame
   describes: main calls eh_middle (assembler), which calls store. Built plainly, so
   that store and main are described by their DWARF frame tables alone. */
#include <stdio.h>

int *volatile target;

void eh_middle(int value);

__attribute__((noinline)) void store(int value)
{
  *target = value;
}

int main(void)
{
  printf("eh-crash: storing through a null pointer\n");
  fflush(stdout);
  eh_middle(41);
  printf("eh-crash: still running\n");
  return 0;
}
