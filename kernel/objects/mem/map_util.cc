// Flexpage dispatch and capabilities: copying, moving and removing capability-table
// slots, with the objects' capability lists and counts kept in step.
#include "objects/mem/map_util.h"
#include "objects/base/kobject.h"
#include "objects/mem/map_window.h"
#include "objects/mem/space.h"
#include "platform/console/kout.h"

namespace {

bool is_whole_space(qb_fpage_t f)
{ return (f.raw & (QB_FPAGE_ORDER_MASK | QB_FPAGE_TYPE_MASK)) == QB_FPAGE_WHOLE_SPACE; }

// A window accepts a flexpage of its own kind, and the whole space either kind.
bool accepts(qb_fpage_t window, unsigned kind)
{ return qb_fpage_type(window) == kind || is_whole_space(window); }

bool both_can(Space *a, Space *b, uint8_t cap) { return (a->caps() & cap) && (b->caps() & cap); }

Map_result obj_fpage_map(Space *from, qb_fpage_t fp, Space *to, qb_fpage_t window, Mword send_base,
                         Reap_tail &reap)
{
  Map_window w = Map_window_calc::fit(fp, window, send_base, false);
  Mword attribs = ((send_base & QB_MAP_ITEM_CAP_FLAGS_MASK) ^ QB_MAP_ITEM_CAP_UNCOUNTED)
                  | qb_fpage_rights(fp);
  return obj_map(from, w.snd, w.size, to, w.rcv, reap, send_base & QB_MAP_ITEM_GRANT, attribs);
}

// The mapping locks of up to two objects' capability lists, the one at the lower
// address first so that two operations on the same pair cannot deadlock.
class Two_mapping_locks
{
public:
  Two_mapping_locks(Kobject_map_root *a, Kobject_map_root *b)
  {
    if (b == a)
      b = nullptr;
    if (b && b < a)
      {
        Kobject_map_root *t = a;
        a = b;
        b = t;
      }
    _r[0] = a;
    _r[1] = b;
    for (unsigned i = 0; i < 2; ++i)
      if (_r[i])
        {
          _held[i] = _r[i]->lock_mapping(&_owned[i]);
          _valid = _valid && _held[i];
        }
  }
  ~Two_mapping_locks()
  {
    for (unsigned i = 2; i-- > 0;)
      if (_r[i] && _held[i])
        _r[i]->unlock_mapping(_owned[i]);
  }
  // False when an object is being deleted: its list must not be touched.
  bool valid() const { return _valid; }

  Two_mapping_locks(Two_mapping_locks const &) = delete;
  Two_mapping_locks &operator=(Two_mapping_locks const &) = delete;

private:
  Kobject_map_root *_r[2] = {};
  bool _held[2] = {};
  bool _owned[2] = {};
  bool _valid = true;
};

// Removes the capability in e (under its object's mapping lock); an object left
// without capabilities goes onto the reap list.
void drop_capability(Capability_entry *e, bool everything, Reap_tail &reap)
{
  Kobject_iface *o = e->obj();
  if (o->map_root()->remove(e, everything))
    o->initiate_deletion(reap);
}

// Takes the capability rights in drop (W, S, D) away from the occupied slot e,
// keeping its place in the object's list.
void reduce_rights(Capability_entry *e, Mword drop)
{
  Mword keep = e->rights() & ~(drop & (QB_CAP_RIGHTS_WS | QB_CAP_RIGHT_D));
  Cap_link link = *e->node();
  e->set(e->obj(), keep);
  *e->node() = link;
}

// A slot that names the mapped object already takes the new rights in place, so
// that re-mapping can take rights away as well as add them. Its reference follows
// the new counted bit, except that the object's last counted reference stays: a
// map never deletes the object it maps.
void replace_rights(Kobject_map_root *root, Capability_entry *e, Mword rights)
{
  bool was_counted = e->counted();
  bool counted = rights & QB_CAP_RIGHT_COUNTED;
  if (was_counted && !counted && root->count() < 2)
    {
      counted = true;
      rights |= QB_CAP_RIGHT_COUNTED;
    }
  if (was_counted && !counted)
    root->set_count(root->count() - 1);
  else if (!was_counted && counted)
    root->inc_count();
  e->replace_rights(rights);
}

// One slot of obj_map; false when the operation must stop (no memory).
struct Obj_mapper
{
  Space *from, *to;
  Reap_tail &reap;
  bool grant;
  Mword attribs;
  bool any = false;
  Map_result result;

  bool slot(Capability_entry *src, Mword snd, Mword rcv);
  void grant_node(Kobject_map_root *root, Capability_entry *src, Capability_entry *dst);
};

bool Obj_mapper::slot(Capability_entry *src, Mword snd, Mword rcv)
{
  Mword const src_word = src->obj_word();
  Kobject_iface *src_obj = src->obj();
  Mword const src_rights = src->rights();
  Mword rights = attribs & (src_rights | QB_CAP_RIGHT_R);
  Kobject_iface *obj = src_obj;
  if (src_rights & 0xf0 & ~attribs)
    obj = src_obj->downgrade(~(attribs & 0xf0));
  if (!(rights & QB_CAP_RIGHT_R) || !obj)
    return true;

  Capability_entry *dst = to->obj_space().entry(rcv);
  // Mapping a slot onto itself leaves it as it is.
  if (dst == src)
    return true;

  Kobject_map_root *root = obj->map_root();
  // A grant moves the source's node within its object's list; a downgrade to
  // an object with a list of its own can only be copied.
  bool move = grant && root == src_obj->map_root();
  Kobject_iface *victim = dst && !dst->empty() && dst->obj() != obj ? dst->obj() : nullptr;
  Two_mapping_locks locks(root, victim ? victim->map_root() : nullptr);
  if (!locks.valid() || src->obj_word() != src_word || root->no_capabilities())
    return true;

  // Whatever else the destination slot names goes first, and only that
  // capability: its object loses this holder, not every other one.
  if (victim && dst->obj() == victim)
    {
      drop_capability(dst, false, reap);
      if (root->no_capabilities())
        return true;
    }

  if (dst && !dst->empty() && dst->obj() == obj)
    {
      replace_rights(root, dst, rights);
      return true;
    }

  Capability_entry *slot = nullptr;
  bool was_counted = dst && !dst->empty() && dst->counted();
  switch (to->obj_space().insert(obj, rcv, 0, rights, &slot))
    {
    case Obj_space::Insert_no_mem:
      result.raw |= Map_result::Map_failed;
      return false;
    case Obj_space::Insert_other:
      kprintf("\n\033[31mKERNEL\033[m: Warning: map (%s) skipping area (%p): %08lx -> %p: %08lx(%lx)",
              "Obj_space", static_cast<void *>(from), static_cast<unsigned long>(snd),
              static_cast<void *>(to), static_cast<unsigned long>(rcv), 1ul);
      return true;
    case Obj_space::Insert_widened:
      // Widening may have made an uncounted capability counted.
      if (!was_counted && to->obj_space().entry(rcv)->counted())
        root->inc_count();
      return true;
    case Obj_space::Insert_same:
      return true;
    case Obj_space::Insert_ok:
      break;
    }

  if (move)
    grant_node(root, src, slot);
  else
    {
      root->link(slot);
      if (rights & QB_CAP_RIGHT_COUNTED)
        root->inc_count();
    }
  return true;
}

void Obj_mapper::grant_node(Kobject_map_root *root, Capability_entry *src, Capability_entry *dst)
{
  bool dropped_count = src->counted() && !dst->counted();
  root->replace(src, dst);
  if (!dropped_count)
    return;
  root->set_count(root->count() - 1);
  // The moved capability was the last reference: the object goes, as when its
  // last counted capability is removed.
  if (root->count() == 0)
    drop_capability(dst, true, reap);
}

} // namespace

Map_result fpage_map(Space *from, qb_fpage_t fp_from, Space *to, qb_fpage_t window,
                     Mword send_base, Reap_tail &reap)
{
  unsigned kind = qb_fpage_type(fp_from);
  if (kind == QB_FPAGE_MEMORY && accepts(window, QB_FPAGE_MEMORY) && both_can(from, to, Space::Caps_mem))
    return mem_map(from, fp_from, to, window, send_base);
  if (kind == QB_FPAGE_OBJ && accepts(window, QB_FPAGE_OBJ) && both_can(from, to, Space::Caps_obj))
    return obj_fpage_map(from, fp_from, to, window, send_base, reap);
  return Map_result{};
}

Mword fpage_unmap(Space *space, qb_fpage_t fp, Mword mask, Reap_tail &reap)
{
  Mword r = 0;
  bool whole = is_whole_space(fp);
  if ((space->caps() & Space::Caps_obj) && (whole || qb_fpage_type(fp) == QB_FPAGE_OBJ))
    r |= obj_unmap(space, fp, mask, reap);
  if ((space->caps() & Space::Caps_mem) && (whole || qb_fpage_type(fp) == QB_FPAGE_MEMORY))
    r |= mem_unmap(space, fp, mask);
  return r;
}

Map_result obj_map(Space *from, Mword snd, Mword count, Space *to, Mword rcv, Reap_tail &reap,
                   bool grant, Mword attribs)
{
  if (!both_can(from, to, Space::Caps_obj))
    return Map_result{};

  Obj_mapper m{ from, to, reap, grant, attribs, false, Map_result{} };
  Obj_space &src_space = from->obj_space();
  for (Mword i = 0; i < count;)
    {
      Mword s = snd + i, d = rcv + i;
      if (s >= Obj_space::Index_limit || d >= Obj_space::Index_limit)
        break;
      Capability_entry *src = src_space.entry(s);
      if (!src)
        {
          // No table page there: nothing until the next one.
          i += Obj_space::Slots_per_page - s % Obj_space::Slots_per_page;
          continue;
        }
      ++i;
      if (src->empty())
        continue;
      m.any = true;
      if (!m.slot(src, s, d))
        break;
    }

  if (!m.any)
    {
      kprintf("\n\033[31mKERNEL\033[m: Warning: nothing mapped: (%s) from [%p]: %08lx size: %08lx to [%p]\n",
              "Obj_space", static_cast<void *>(from), static_cast<unsigned long>(snd),
              static_cast<unsigned long>(count), static_cast<void *>(to));
      m.result.raw |= Map_result::Nothing_mapped;
    }
  return m.result;
}

Mword obj_unmap(Space *space, qb_fpage_t fp, Mword mask, Reap_tail &reap)
{
  // Capabilities have no derived copies to revoke: only Unmap_self changes slots.
  if (!(mask & Unmap_self))
    return 0;

  unsigned order = Map_window_calc::units_order(fp, false);
  Mword const size = Mword(1) << order;
  Mword const start = qb_fpage_index(fp) & ~(size - 1);
  Mword const end = start >= Obj_space::Index_limit || size > Obj_space::Index_limit - start
                    ? Mword(Obj_space::Index_limit) : start + size;
  Mword const rights = qb_fpage_rights(fp);
  Obj_space &os = space->obj_space();

  for (Mword i = start; i < end;)
    {
      Capability_entry *e = os.entry(i);
      if (!e)
        {
          i = (i | (Obj_space::Slots_per_page - 1)) + 1;
          continue;
        }
      ++i;
      if (e->empty())
        continue;

      Kobject_iface *o = e->obj();
      Mapping_lock_guard g(o->map_root());
      // Its deletion has begun meanwhile (and emptied the slot): nothing left to do.
      if (!g.valid() || e->obj() != o)
        continue;
      if (rights & QB_CAP_RIGHT_R)
        drop_capability(e, (mask & Unmap_delete_obj) && e->deletable(), reap);
      else
        reduce_rights(e, rights);
    }
  return 0;
}
