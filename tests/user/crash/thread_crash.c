/* A program whose second thread stores through a null pointer while the first waits
   for it: the fault is the runtime's to report, as one of the first thread would be. */
#include <pthread.h>
#include <stdio.h>

int *volatile target;

__attribute__((noinline)) static void *store(void *arg)
{
  *target = 7;
  return arg;
}

int main(void)
{
  pthread_t t;
  printf("thread-crash: storing through a null pointer in a thread\n");
  fflush(stdout);
  if (pthread_create(&t, NULL, store, NULL))
    {
      printf("thread-crash: no thread\n");
      return 1;
    }
  pthread_join(t, NULL);
  printf("thread-crash: still running\n");
  return 0;
}
