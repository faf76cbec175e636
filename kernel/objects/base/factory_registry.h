#pragma once
// Which function makes which kind of kernel object: the factory protocol names the
// kind by its protocol label (0 to -25) in message word 0, and the unit that defines
// the kind registers its creator from a start-up function (KERNEL_INIT at
// INIT_PRIO_FACTORY_FUNCTIONS). The table is written only then and read without a
// lock.
#include "platform/types.h"
#include "qb/msg_tag.h"
#include "qb/utcb.h"

class Kobject_iface;
class Memory_quota;
class Space;

// A creator: quota pays for the new object (the invoked factory), caller is the
// calling task's space (null for the kernel), tag and utcb the request (words after
// word 0 as the kind requires). The reply words go to reply from word 0 on; their
// number into *reply_words. On failure: null and a positive error number in *err
// (preset to 12, no memory), with nothing left charged or allocated.
typedef Kobject_iface *(*Factory_creator)(Memory_quota *quota, Space *caller, qb_msg_tag_t tag,
                                          qb_utcb_t *utcb, qb_utcb_t *reply, int *err,
                                          unsigned *reply_words);

class Factory_registry
{
public:
  enum : unsigned { Max_kinds = 26 };   // labels 0 .. -25

  // Panics on a label outside 0..-25 and on a label that already has a creator.
  static void register_creator(long label, Factory_creator fn);
  // The creator of label, or null for an empty entry or a label outside the table.
  static Factory_creator creator(long label);

#ifndef __arm__
  static void reset_for_test();
#endif

private:
  static Factory_creator _creators[Max_kinds];
};
