#include "svr_thread.h"

#include <pthread.h>
#include <sched.h>

#include "foreign_server.h"
#include "sys/dbg.h"
#include "sys/debugger.h"

namespace Tesk {

qb_cap_sel_t start_server_thread(void *(*entry)(void *), void *arg)
{
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  sched_param p{};
  p.sched_priority = Foreign_server::Priority;
  pthread_attr_setschedpolicy(&attr, Foreign_server::Policy);
  pthread_attr_setschedparam(&attr, &p);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  // Below the library's minimum: its default stack size applies.
  pthread_attr_setstacksize(&attr, Foreign_server::Stack_size);
  pthread_t t;
  int const r = pthread_create(&t, &attr, entry, arg);
  pthread_attr_destroy(&attr);
  if (r)
    {
      Qb::Err(Qb::Err::Normal, "Tesk").printf("error: could not start server thread: %d\n", r);
      return qb_cap_sel_t(r > 0 ? -r : r);
    }
  qb_cap_sel_t const cap = pthread_thread_cap(t);
  if (!qb_cap_is_invalid(cap))
    qb_debugger_set_object_name(cap, "tesk-svr", qb_utcb());
  return cap;
}

} // namespace Tesk
