// The thread library's benchmark, as the root task next to the root pager on the test
// kernel with "test=bench_pmu" (user mode reads the cycle counter, which under QEMU
// with -icount shift=0 counts one per instruction, kernel included): an uncontended
// mutex lock and unlock (no system call), and a thread created and joined. Each figure
// is the median of Runs measurements, less the cost of the counter reads around nothing.
#include <pthread.h>
#include <stdio.h>

#include "sys/sys.h"
#include "cycles.h"

namespace {

enum : unsigned { Runs = 101, Warm_up = 5 };

qb_umword_t nops[Runs], runs[Runs];
pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;

void *nothing(void *) { return nullptr; }

template <typename F> qb_umword_t measure(F f) {
  for (unsigned i = 0; i < Warm_up + Runs; ++i) {
    qb_umword_t const n0 = cycles();
    qb_umword_t const n1 = cycles();
    qb_umword_t const before = cycles();
    f();
    qb_umword_t const after = cycles();
    if (i >= Warm_up) {
      nops[i - Warm_up] = n1 - n0;
      runs[i - Warm_up] = after - before;
    }
  }
  return median(runs, Runs) - median(nops, Runs);
}

}  // namespace

int main() {
  qb_umword_t lock = measure([] {
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
  });
  printf("mutex_lock_unlock: %lu instructions\n", static_cast<unsigned long>(lock));
  qb_umword_t create = measure([] {
    pthread_t t;
    if (pthread_create(&t, nullptr, nothing, nullptr) == 0)
      pthread_join(t, nullptr);
  });
  printf("pthread_create_join: %lu instructions\n", static_cast<unsigned long>(create));
  printf("pthread bench done\n");
  for (;;)
    qb_sleep(1000);
}
