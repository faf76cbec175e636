// Backtrace requests of crashed programs: checking what arrived and keeping the
// requests in arrival order until the runner works them off.
#pragma once

#include <cstdint>
#include "qb/exc_regs.h"

namespace Bt {

enum : int { Meta_label = -21 };
enum : unsigned { Request_words = 1 + QB_EXC_REGS_WORDS, Request_items = 2, Max_msg_words = 63 };

// The message as received: label, words, and the first word of each typed item.
struct Request_msg {
  int label;
  uint32_t const *mr;
  unsigned words;
  unsigned items;
  uint32_t item_word0[Request_items];
};

// 0 when the message is a well-formed request_backtrace, else the answer it gets.
// The meta protocol (Meta_label) is left to the server loop and answers -39 here.
int check_request(Request_msg const &m);

struct Request {
  uint32_t remote_access;  // selectors in the service's own task
  uint32_t region_map;
  qb_exc_regs_t regs;
};

class Request_queue {
public:
  Request_queue() = default;
  Request_queue(Request_queue const &) = delete;
  Request_queue &operator=(Request_queue const &) = delete;
  ~Request_queue();

  // False when no entry can be allocated; nothing is queued then.
  bool push(Request const &r);
  // Takes the oldest request; false when the queue is empty.
  bool take(Request *r);
  unsigned count() const { return _count; }

private:
  struct Entry {
    Entry *prev, *next;
    Request req;
  };
  Entry *_head = nullptr, *_tail = nullptr;
  unsigned _count = 0;
};

}  // namespace Bt
