#include <stdio.h>
int main()
{
  printf("smoke: start\n");
  printf("smoke: printf: ok\n");
  return 0;
}
