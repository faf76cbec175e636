#pragma once
// Error numbers of the reply convention. A reply label of 0 or more is success; a
// negative label is a negated error number (a reply of -QB_ENOMEM says "no memory").
#include "qb/defs.h"

enum qb_err
{
  QB_EOK = 0,
  QB_EPERM = 1,            // "Operation not permitted"; also a missing right
  QB_ENOENT = 2,           // "No such object found"
  QB_EIO = 5,
  QB_EAGAIN = 11,
  QB_ENOMEM = 12,          // no memory or quota exhausted
  QB_EACCESS = 13,
  QB_EFAULT = 14,
  QB_EBUSY = 16,
  QB_EEXIST = 17,
  QB_ENODEV = 19,          // no such device; the factory's answer for an unknown kind
  QB_ENOTDIR = 20,
  QB_EINVAL = 22,
  QB_ERANGE = 34,
  QB_ENAMETOOLONG = 36,
  QB_ENOSYS = 38,          // no such operation
  QB_EBADPROTO = 39,       // the object does not speak this protocol
  QB_EADDRNOTAVAIL = 99,
  // Codes of the user-level runtime and the server loop.
  QB_ENOREPLY = 1000,      // a handler result: send no reply
  QB_EMSGTOOSHORT = 1001,
  QB_EMSGTOOLONG = 1002,
  QB_EMSGMISSARG = 1003,
};
typedef enum qb_err qb_err;
