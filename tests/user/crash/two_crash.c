/* Two threads that store through a null pointer at the same moment: both run at the
   priority of the runtime's fault handler and wake on the same tick, so the second
   faults while the first is being reported. The runtime reports both faults one after
   the other and asks for one backtrace, which ends the program. */
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

int *volatile target;
static volatile int go;

__attribute__((noinline)) static void *store(void *arg)
{
  while (!go)
    usleep(1000);
  *target = (int)(long)arg;
  return arg;
}

int main(void)
{
  pthread_t t[2];
  pthread_attr_t high;
  struct sched_param const top = { 255 };
  pthread_attr_init(&high);
  pthread_attr_setinheritsched(&high, 1);
  pthread_attr_setschedpolicy(&high, 6);
  pthread_attr_setschedparam(&high, &top);
  printf("two-crash: two threads storing through a null pointer\n");
  fflush(stdout);
  for (int i = 0; i < 2; ++i)
    if (pthread_create(&t[i], &high, store, (void *)(long)(i + 1)))
      {
        printf("two-crash: no thread\n");
        return 1;
      }
  usleep(20000);
  go = 1;
  pthread_join(t[0], NULL);
  pthread_join(t[1], NULL);
  printf("two-crash: still running\n");
  return 0;
}
