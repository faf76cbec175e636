#pragma once
// DMA spaces: the bus addresses under which a device reaches the memory of a
// dataspace. A space is bound either to the physical address space (a bus address is
// the physical address) or to a DMA task, a kernel task standing for a device's I/O
// address space, into which the mapped pages are mapped. One mapper serves each
// binding: a physical mapper per space, one task mapper per DMA task shared by every
// space bound to it.
#include "dma_bus_range.h"
#include "server_object.h"

namespace Vum {

class Dataspace;
class Malloc_container;

namespace Dma {

class Mapper;

// One mapped range; in its space's list and in its mapper's list (sorted by start).
struct Mapping : Bus_range
{
  Mapping *next_in_space;
  Mapping *next_in_mapper;
  Mapper *mapper;
  unsigned attrs, dir;
};

// Mappers live on the root task's own heap: a task mapper outlives the space that
// made it.
class Mapper
{
public:
  virtual ~Mapper();
  static void *operator new(size_t size);
  static void operator delete(void *p);

  // Maps size bytes (cut to what the dataspace has) from offset; the new record is
  // linked into this mapper and returned, *bus is the bus address of offset. Errors
  // are thrown as Runtime_error.
  virtual Mapping *map(Malloc_container &heap, Dataspace *ds, qb_umword_t offset, qb_umword_t *size,
                       qb_uint64_t *bus) = 0;
  // Releases one record of this mapper (it is not freed here).
  virtual void remove(Mapping *m);

  void get() { ++_refs; }
  // Drops a reference; the last one destroys the mapper.
  void put();

protected:
  // Links m in order; false when it overlaps a mapping of this mapper.
  bool insert(Mapping *m);
  Mapping *first() const { return _first; }

private:
  unsigned _refs = 1;
  Mapping *_first = nullptr;
};

class Phys_mapper : public Mapper
{
public:
  Mapping *map(Malloc_container &heap, Dataspace *ds, qb_umword_t offset, qb_umword_t *size,
               qb_uint64_t *bus) override;
};

class Task_mapper : public Mapper
{
public:
  enum : qb_uint64_t { Bus_min = 0x100000, Bus_max = 0xffffffff };

  // The mapper of the DMA task received at sel: an existing one (with a reference
  // taken) or a new one holding a copy of the capability; -12 without a free slot,
  // -22 when sel is no kernel task.
  static long find_or_make(qb_cap_sel_t sel, Task_mapper **out);
  ~Task_mapper() override;

  Mapping *map(Malloc_container &heap, Dataspace *ds, qb_umword_t offset, qb_umword_t *size,
               qb_uint64_t *bus) override;
  void remove(Mapping *m) override;

private:
  explicit Task_mapper(qb_cap_sel_t task) : _task(task) {}
  void unmap_bus(qb_uint64_t start, qb_uint64_t end);

  qb_cap_sel_t _task;
  Task_mapper *_next = nullptr;
  static Task_mapper *_list;
};

} // namespace Dma

class Dma_space : public Server_object
{
public:
  enum : unsigned { Phys_space = 0x2 };

  // Records come from heap, the creating allocator's.
  explicit Dma_space(Malloc_container &heap) : _heap(heap) {}
  ~Dma_space() override;

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
  char const *type_name() const override { return "Vum::Dma_space"; }

  bool bound() const { return _mapper; }

private:
  using Mapping = Dma::Mapping;
  qb_msg_tag_t map(qb_utcb_t *u, unsigned words, unsigned items);
  long unmap(qb_uint64_t bus);
  long set_space(qb_utcb_t *u, unsigned words, unsigned items);
  void release(Mapping *m);
  void unbind();

  Malloc_container &_heap;
  unsigned _attrs = 0;
  Dma::Mapper *_mapper = nullptr;
  Mapping *_mappings = nullptr;
};

} // namespace Vum
