/* A fault whose frame chain runs in a ring of two frames that never ends. */
#include <stdio.h>

void ring_a(void);

int main(void)
{
  printf("cyclic: faulting in a ring of frames\n");
  fflush(stdout);
  ring_a();
  printf("cyclic: still running\n");
  return 0;
}
