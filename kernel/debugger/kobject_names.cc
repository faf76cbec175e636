#include "debugger/kobject_names.h"
#include "objects/base/kobject_helper.h"
#include "qb/err.h"

namespace {

// Records live in a fixed pool; a free slot is one that nobody constructed.
struct alignas(Telv_kobject_names) Slot { unsigned char bytes[sizeof(Telv_kobject_names)]; bool used; };
Slot slots[Telv_kobject_names::Pool];

} // namespace

void const *Telv_kobject_names::kind_id() { return "Telv_kobject_names"; }

void *Telv_kobject_names::operator new(size_t) noexcept
{
  for (Slot &s : slots)
    if (!s.used)
      {
        s.used = true;
        return s.bytes;
      }
  return nullptr;
}

void Telv_kobject_names::operator delete(void *p)
{
  for (Slot &s : slots)
    if (s.bytes == p)
      s.used = false;
}

Telv_kobject_names const *Telv_kobject_names::of(Kobject_debug_entry const *e)
{
  return static_cast<Telv_kobject_names const *>(e->find_extension(kind_id()));
}

bool Telv_kobject_names::set(Kobject_debug_entry *e, char const *text, size_t len)
{
  Telv_kobject_names *n = static_cast<Telv_kobject_names *>(e->find_extension(kind_id()));
  if (!n)
    {
      n = new Telv_kobject_names;
      if (!n)
        return false;
      n->attach(e);
    }
  unsigned i = 0;
  for (; i < Name_size && i < len && text[i]; ++i)
    {
      unsigned char c = static_cast<unsigned char>(text[i]);
      n->_name[i] = c < 0x20 || c == 0x7f ? '.' : char(c);
    }
  for (; i < Name_size; ++i)
    n->_name[i] = '\0';
  return true;
}

bool Telv_kobject_names::get(Mword id, char out[Name_size + 1])
{
  Kobject_debug_entry *e = Kobject_debug_entry::find_by_id(id);
  Telv_kobject_names const *n = e ? of(e) : nullptr;
  if (!n)
    return false;
  __builtin_memcpy(out, n->_name, Name_size);
  out[Name_size] = '\0';
  return true;
}

qb_msg_tag_t Telv_kobject_names::set_request(Kobject_debug_entry *e, qb_msg_tag_t tag, qb_utcb_t const *in)
{
  unsigned words = qb_msg_tag_words(tag);
  size_t len = words > 1 ? (words - 1) * sizeof(Mword) : 0;
  if (!set(e, reinterpret_cast<char const *>(&in->mr[1]), len))
    return Kobject_invoke::error(QB_ENOMEM);
  return Kobject_invoke::ok();
}

qb_msg_tag_t Telv_kobject_names::get_request(qb_msg_tag_t tag, qb_utcb_t const *in, qb_utcb_t *out)
{
  char name[Name_size + 1];
  if (qb_msg_tag_words(tag) < 2)
    return Kobject_invoke::error(QB_EMSGTOOSHORT);
  if (!get(in->mr[1], name))
    return Kobject_invoke::error(QB_ENOENT);
  out->mr[4] = 0;
  __builtin_memcpy(&out->mr[0], name, Name_size + 1);
  return Kobject_invoke::ok(5);
}
