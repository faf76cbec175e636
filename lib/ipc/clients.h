#pragma once
// Clients of the user-level protocols: name spaces, dataspaces, region maps and the
// memory allocator. Every operation writes its request into the calling thread's
// UTCB, calls the object and answers by the reply rule (negative: an error); none
// raises. Reply data returned by reference lives in the UTCB until the next IPC.
#include "qb/abi.h"
#include "qb/start_records.h"

namespace Tavo {

namespace Namespace {
// Query: *rest / *rest_len the unresolved rest, *item the received item (2 words),
// *word0 reply word 0. rcv: the receive item word (slot | 0xa, | 0x4 for local ids).
int query(qb_cap_sel_t ns, char const *name, unsigned len, qb_umword_t rcv, qb_umword_t *word0,
          char const **rest, unsigned *rest_len, qb_umword_t item[2]);
// Resolves through the chain of name spaces (flags bit 0: follow partial results);
// the capability lands in target. local: the object label when a local id came back.
int query_path(qb_cap_sel_t ns, char const *name, unsigned len, qb_cap_sel_t target,
               unsigned flags = 1, qb_umword_t *local = nullptr);
// query_path, retried while the name is not registered yet (-11), for up to timeout ms.
int query_timeout(qb_cap_sel_t ns, char const *name, unsigned len, qb_cap_sel_t target, int timeout_ms,
                  qb_umword_t *local = nullptr, unsigned flags = 1);
int query_timeout(qb_cap_sel_t ns, char const *name, qb_cap_sel_t target, int timeout_ms,
                  qb_umword_t *local = nullptr, unsigned flags = 1);
// cap: the selector with rights (and flags) in its low bits; invalid: no item.
int register_obj(qb_cap_sel_t ns, unsigned flags, char const *name, unsigned len, qb_cap_sel_t cap);
int unlink(qb_cap_sel_t ns, char const *name, unsigned len);
}

namespace Dataspace {
// One map request: the receive window is rcv[0] (item word), rcv[1] (flexpage), and
// rcv[2] (the task) when rcv[0] has bit 0. *item: the mapped item.
int map(qb_cap_sel_t ds, qb_uint64_t offset, qb_uint64_t spot, unsigned flags, qb_umword_t const rcv[3],
        qb_umword_t item[2]);
// The naturally aligned window of 2^*order bytes around spot; *order becomes what came.
int map_region(qb_cap_sel_t ds, qb_uint64_t offset, unsigned *order, unsigned flags, qb_uint64_t spot,
               qb_cap_sel_t dst_task = QB_INVALID_CAP);
// [lo, hi) in the largest naturally aligned pieces; order below 12 fails.
int map_all(qb_cap_sel_t ds, qb_uint64_t offset, unsigned flags, qb_addr_t lo, qb_addr_t hi,
            qb_cap_sel_t dst_task = QB_INVALID_CAP);
// The size, or 0 when the call fails; *err (when given) tells a failure from an empty
// dataspace: 0, or the error.
qb_uint64_t info(qb_cap_sel_t ds, qb_umword_t *flags = nullptr, int *err = nullptr);
int clear(qb_cap_sel_t ds, qb_uint64_t offset, qb_uint64_t size);
int copy_in(qb_cap_sel_t ds, qb_uint64_t dst_offs, qb_cap_sel_t src, qb_uint64_t src_offs, qb_uint64_t size);
int allocate(qb_cap_sel_t ds, qb_uint64_t offset, qb_uint64_t size);
}

namespace Mem_alloc {
// A dataspace into target (flags bit 3: extra is sent too).
int alloc(qb_cap_sel_t mem, long size, qb_cap_sel_t target, unsigned flags = 0, unsigned align = 0,
          qb_umword_t extra = 0);
}

namespace Rm {
// The attach request; *start in and out.
int attach(qb_cap_sel_t rm, qb_addr_t *start, qb_umword_t size, qb_umword_t flags, qb_cap_sel_t ds,
           qb_uint64_t offset, unsigned align, qb_umword_t client_sel, char const *name, unsigned name_len,
           qb_uint64_t backing_offset);
int attach_named(qb_cap_sel_t rm, qb_addr_t *start, qb_umword_t size, qb_umword_t flags, qb_cap_sel_t ds,
                 qb_uint64_t offset, unsigned align, qb_cap_sel_t dst_task, char const *name,
                 qb_uint64_t backing_offset);
int detach(qb_cap_sel_t rm, qb_addr_t addr, qb_umword_t size, qb_cap_sel_t *client_sel, qb_cap_sel_t task,
           qb_umword_t flags = 0);
int find(qb_cap_sel_t rm, qb_addr_t *addr, qb_umword_t *size, qb_umword_t *flags, qb_uint64_t *offset,
         qb_cap_sel_t *ds);
int reserve_area(qb_cap_sel_t rm, qb_addr_t *start, qb_umword_t size, qb_umword_t flags, unsigned align);
int free_area(qb_cap_sel_t rm, qb_addr_t addr);
int get_areas(qb_cap_sel_t rm, qb_addr_t start, qb_umword_t const **records);
}

// The capability of path: its first component names an initial capability of env;
// the rest is looked up from there into a slot of alloc (slot_alloc / slot_free).
struct Slot_alloc
{
  virtual qb_cap_sel_t alloc() = 0;
  virtual void free(qb_cap_sel_t) = 0;
  virtual ~Slot_alloc() = default;
};
long resolve_path_cap(Env const *env, Slot_alloc &slots, char const *path, unsigned len, int timeout_ms,
                      unsigned flags = 1);

} // namespace Tavo
