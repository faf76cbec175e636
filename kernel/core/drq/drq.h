#pragma once
// A deferred request: work that must run in a given context on that context's
// home CPU, carried as a function and an argument on the context's DRQ queue.
// Every context embeds one for its own requests, so sending never allocates.
#include "core/drq/queue.h"
#include "platform/types.h"

class Context;

// The running context (the context code defines it).
Context *current();

struct Drq : Queue_item
{
  // Bits of a request function's result.
  enum Result : Mword
  {
    Need_resched = 0x1,   // the handling CPU must reschedule
    No_answer    = 0x2,   // do not send the request back to its owner
  };
  enum : Mword { Block_size = 4096 };

  // Runs in (and with) the target context; answers a combination of Result bits.
  typedef Mword (*Func)(Drq *drq, Context *target, void *arg);

  Func func = nullptr;
  void *arg = nullptr;

  // The context whose 4 KiB block holds this request: the one an answer goes back
  // to. Only meaningful for a context's own request.
  Context *owner() const
  {
    return reinterpret_cast<Context *>(reinterpret_cast<Address>(this) & ~Address(Block_size - 1));
  }
};

// The per-CPU request a context hands to its CPU's kernel thread. It lies in no
// context, so its functions answer No_answer.
struct Local_drq : Drq
{
  Context *requester = nullptr;
};
