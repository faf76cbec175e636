#pragma once
// The loop side of serving: the capability slots clients may send capabilities into
// (one receive item each, loaded into the buffer registers before every wait), and
// the queue of timeouts the loop runs when they are due.
#include "ipc/epiface.h"

namespace Qb {
namespace Ipc_svr {

// A timeout of the loop: expired() runs once the kernel info page's clock passed
// the expiry. An expiry of 0 never passes.
class Timeout
{
public:
  virtual void expired() = 0;
  virtual ~Timeout() = default;
  qb_uint64_t expiry() const { return _expiry; }
  bool is_queued() const { return _prev != nullptr; }

private:
  friend class Timeout_queue;
  Timeout *_next = nullptr;
  Timeout **_prev = nullptr;
  qb_uint64_t _expiry = 0;
};

// Sorted by expiry; a timeout goes before the first queued one with the same expiry
// or a later one, so that among equal expiries the newest runs first.
class Timeout_queue
{
public:
  void add(Timeout *t, qb_uint64_t expiry);
  void remove(Timeout *t);
  Timeout *first() const { return _head; }
  // Unlinks and runs every timeout whose expiry is not later than now.
  void run_due(qb_uint64_t now);
  // True when the first timeout is due at now.
  bool first_due(qb_uint64_t now) const { return _head && _head->_expiry && _head->_expiry <= now; }

private:
  Timeout *_head = nullptr;
};

} // namespace Ipc_svr
} // namespace Qb

namespace Tavo {
namespace Util {

class Br_manager : public Qb::Ipc_svr::Server_iface
{
public:
  enum : unsigned { Max_items = 55, Item_flags = QB_RCV_BUF_LOCAL_ID };

  explicit Br_manager(Qb::Cap_alloc_iface *caps) : _caps(caps) { _items[0] = 0; }
  ~Br_manager() override;

  int alloc_buffer_demand(Demand const &d) override;
  qb_cap_sel_t get_rcv_cap(int index) const override;
  int realloc_rcv_cap(int index) override;
  int add_timeout(Qb::Ipc_svr::Timeout *, qb_uint64_t) override { return -QB_ENOSYS; }
  int remove_timeout(Qb::Ipc_svr::Timeout *) override { return -QB_ENOSYS; }

  // Buffer descriptor 0, the receive items and their terminating 0.
  void setup_wait(qb_utcb_t *u) const;
  unsigned num_items() const { return _num; }

private:
  Qb::Cap_alloc_iface *_caps;
  unsigned short _num = 0;
  qb_umword_t _items[Max_items + 1];
};

// A Br_manager with a timeout queue.
class Br_manager_timeouts : public Br_manager
{
public:
  using Br_manager::Br_manager;
  int add_timeout(Qb::Ipc_svr::Timeout *t, qb_uint64_t expiry) override
  {
    _queue.add(t, expiry);
    return 0;
  }
  int remove_timeout(Qb::Ipc_svr::Timeout *t) override
  {
    _queue.remove(t);
    return 0;
  }
  Qb::Ipc_svr::Timeout_queue &queue() { return _queue; }

private:
  Qb::Ipc_svr::Timeout_queue _queue;
};

} // namespace Util
} // namespace Tavo
