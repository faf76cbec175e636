// The example application: five greetings a second apart.
#include <stdio.h>
#include "sys/sys.h"

int main()
{
  for (int i = 0; i < 5; ++i)
    {
      printf("Hello World!\n");
      qb_sleep(1000);
    }
  return 0;
}
