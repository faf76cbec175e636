#include "debugger/views/task_images.h"

namespace Telv_task_images {

namespace {
Record records[Pool];
unsigned next_seq = 1;
}

Record const *pool() { return records; }

void reset()
{
  for (Record &r : records)
    r = Record{};
  next_seq = 1;
}

bool add(Mword task_id, Mword base, char const *name, Mword len)
{
  for (Record &r : records)
    if (!r.task_id)
      {
        r.task_id = task_id;
        r.base = base;
        for (unsigned i = 0; i < Name_size; ++i)
          r.name[i] = '\0';
        for (Mword i = 0; i < len && i < Name_size && name[i]; ++i)
          {
            unsigned char c = static_cast<unsigned char>(name[i]);
            r.name[i] = c < 0x20 || c == 0x7f ? '.' : char(c);
          }
        r.seq = next_seq++;
        return true;
      }
  return false;
}

} // namespace Telv_task_images
