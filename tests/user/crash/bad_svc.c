/* A program whose second thread makes a system call the kernel does not know: the
   runtime reports that exception and keeps the thread where it stopped, while the
   first thread goes on and ends the program. */
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

static void *bad_call(void *arg)
{
  __asm__ volatile("mov r5, #99\n\tsvc #0" ::: "r5", "memory");
  printf("bad-svc: the call came back\n");
  return arg;
}

int main(void)
{
  pthread_t t;
  printf("bad-svc: system call 99 in a thread\n");
  fflush(stdout);
  if (pthread_create(&t, NULL, bad_call, NULL))
    {
      printf("bad-svc: no thread\n");
      return 1;
    }
  sleep(1);
  printf("bad-svc: main goes on\n");
  return 3;
}
