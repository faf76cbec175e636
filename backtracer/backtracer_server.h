// The backtrace service's one served object: crashed programs' runtimes send it the
// registers of the crashed thread and the two gates through which their memory and
// regions are read. Requests are answered at once and worked off by the runner, a
// timeout that is due right away, so that the crashed task's runtime is free to
// answer the reads the unwinding makes.
#pragma once

#include "backtrace_request.h"
#include "elf_image_cache.h"
#include "ipc/br_manager.h"

namespace Tavo {
// The debug-event interface of programs: their backtrace requests.
struct Dbg_events
{
  static constexpr long Protocol = 0;
};
}

namespace Bt {

// The exit value the service asks a crashed task to end with.
enum : int { Backtracer_exit_code = 68 };

class Backtrace_request_runner : public Qb::Ipc_svr::Timeout
{
public:
  Backtrace_request_runner(Request_queue &queue, Elf_image_cache &images) : _queue(queue), _images(images) {}
  void expired() override;

private:
  Request_queue &_queue;
  Elf_image_cache &_images;
};

class Backtracer_server : public Qb::Epiface
{
public:
  explicit Backtracer_server(Elf_image_cache &images) : _runner(_queue, images) {}
  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
  Qb::Type_info::Demand_t get_buffer_demand() const override { return { Request_items, 0, 0, 0 }; }

private:
  qb_msg_tag_t op_request_backtrace(qb_utcb_t *u);

  Request_queue _queue;
  Backtrace_request_runner _runner;
};

}  // namespace Bt
