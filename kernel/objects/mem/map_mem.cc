// Memory: map and grant pages between task spaces, unmap them from everything
// derived. The page tables hold what the hardware uses; the mapping database holds
// who got each page from whom.
#include "objects/mem/map_util.h"
#include "objects/mem/map_window.h"
#include "objects/mem/mapdb.h"
#include "objects/mem/mem_space_hw.h"
#include "objects/mem/space.h"
#include "platform/console/kout.h"
#include "platform/kassert.h"

namespace {

enum : Mword { Base_order = 12 };

inline Mword pages(unsigned order) { return Mword(1) << (order - Base_order); }
inline Mword trunc_pages(Mword page, unsigned order) { return page & ~(pages(order) - 1); }

// The task space whose page tables m are: the mapping database knows spaces
// only by their Mem_space, and every space it records is a task's.
inline Space *space_of(Mem_space *m) { return static_cast<Space *>(m); }

// The spaces whose page tables one operation changed, flushed from the TLB once
// at its end. Each holds a reference until then, so that a space losing its last
// other reference meanwhile is not freed under the flush. Past four spaces a
// flush of every VMID is cheaper than keeping a longer list.
class Tlb_flush_set
{
public:
  enum : unsigned { Max_spaces = 4 };

  void add(Space *s)
  {
    for (unsigned i = 0; i < _num; ++i)
      if (_spaces[i] == s)
        return;
    if (_num == Max_spaces)
      {
        _overflow = true;
        return;
      }
    s->inc_ref();
    _spaces[_num++] = s;
  }
  void add(Mem_space *m) { add(space_of(m)); }

  void process()
  {
    if (_overflow)
      {
        Mem_space_hw::bpiall();
        Mem_space_hw::dsb_ishst();
        Mem_space_hw::tlbiallnsnhis();
        Mem_space_hw::dsb_ish();
      }
    else
      for (unsigned i = 0; i < _num; ++i)
        _spaces[i]->mem_space().tlb_flush_space();

    for (unsigned i = 0; i < _num; ++i)
      _spaces[i]->put_ref();
    _num = 0;
    _overflow = false;
  }

private:
  Space *_spaces[Max_spaces];
  unsigned _num = 0;
  bool _overflow = false;
};

// Releases the two handles of Mapdb::lookup_src_dst; a shared frame is locked once.
void release_pair(Mapdb::Frame *a, Mapdb::Frame *b)
{
  if (a->frame == b->frame)
    *b = Mapdb::Frame();
  a->clear();
  b->clear();
}

// Takes rights away from every page derived from h within [offset, offset + size)
// (4 KiB pages relative to h's frame). A child's whole page loses them even when
// only a part of it overlaps.
void revoke_derived(Mapdb::Frame const &h, Mword offset, Mword size, uint8_t rights,
                    Tlb_flush_set &flush)
{
  bool full_flush = rights & Page_attribs::R;
  Mapdb::foreach_derived(h, offset, size, [&](Mem_space *child_space, Mword virt, unsigned shift) {
    kassert(child_space);
    unsigned order = shift + Base_order;
    child_space->v_delete(virt, order, rights);
    flush.add(child_space);
    kassert(full_flush != child_space->v_lookup(virt, nullptr, nullptr, nullptr));
  });
}

// The memory type a map item asks for: from bits 5-6 of its send base when bit 4
// says so, else the sender's.
uint8_t mem_type(Mword send_base, uint8_t sender_type)
{
  if (!(send_base & 0x10))
    return sender_type;
  switch (send_base & 0x60)
    {
    case 0x20: return Page_attribs::Cached;
    case 0x40: return Page_attribs::Buffered;
    default: return Page_attribs::Uncached;
    }
}

// One memory map: the state that lives across its steps.
class Mem_mapper
{
public:
  Mem_mapper(Space *from, Space *to, Mword send_base, uint8_t rights)
  : _from(from), _to(to), _fm(&from->mem_space()), _tm(&to->mem_space()),
    _send_base(send_base), _rights(rights),
    // The identity space has no node of its own to give away: it only maps.
    _grant((send_base & 0x2) && !_fm->is_identity_space())
  {}

  Map_result run(Map_window w);

private:
  enum Step { Next, Hole, Stop };
  Step step(Mword snd, Mword rcv, Mword left, Mword *advance);
  unsigned choose_order(unsigned sender_order, Mword snd, Mword rcv, Mword left,
                        unsigned rcv_order);
  // Makes room at rcv (order ro) for the sender's page: false when the step must
  // be skipped. sh is empty afterwards.
  bool clear_receiver(Mapdb::Frame *sh, Mapdb::Frame *rh, int relation, Mword rcv, unsigned ro);
  Step record(Mapdb::Frame *sh, Mem_space::Insert_result r, Mword snd, Mword rcv, Mword phys_page,
              unsigned order, unsigned so, Mword snd_base_page);

  Space *_from, *_to;
  Mem_space *_fm, *_tm;
  Mword _send_base;
  uint8_t _rights;
  bool _grant;
  bool _warned_demotion = false;
  Mword _result = 0;
  Tlb_flush_set _flush;
};

unsigned Mem_mapper::choose_order(unsigned sender_order, Mword snd, Mword rcv, Mword left,
                                  unsigned rcv_order)
{
  Mem_space::Page_order const *table = Mem_space::page_order_table();
  unsigned o = table[sender_order];
  while (o > Base_order
         && (pages(o) > left || ((snd | rcv) & (pages(o) - 1)) || o > rcv_order))
    o = table[o - 1];
  kassert(o >= Base_order);   // 4 KiB pages are always registered
  return o;
}

Map_result Mem_mapper::run(Map_window w)
{
  Mword snd = w.snd, rcv = w.rcv, left = w.size;
  Mword const snd_lim = _fm->map_max_address();
  Mword const rcv_lim = _tm->map_max_address();
  bool any = false;

  while (left && rcv < rcv_lim && snd < snd_lim)
    {
      Mword advance;
      Step s = step(snd, rcv, left, &advance);
      if (s != Hole)
        any = true;
      if (s == Stop)
        break;
      if (advance >= left)
        break;
      snd += advance;
      rcv += advance;
      left -= advance;
    }

  _flush.process();
  if (!any)
    {
      kprintf("\n\033[31mKERNEL\033[m: Warning: nothing mapped: (%s) from [%p]: %08lx size: %08lx to [%p]\n",
              "Mem_space", static_cast<void *>(_from), static_cast<unsigned long>(w.snd),
              static_cast<unsigned long>(w.size), static_cast<void *>(_to));
      _result |= Map_result::Nothing_mapped;
    }
  return Map_result{ _result };
}

// One page (or hole) of the sender: *advance gets how far both addresses move on.
Mem_mapper::Step Mem_mapper::step(Mword snd, Mword rcv, Mword left, Mword *advance)
{
  Mword frame;
  unsigned so;
  Page_attribs sa;
  if (!_fm->v_lookup(snd, &frame, &so, &sa) || !(_rights & sa.rights & Page_attribs::Rwx))
    {
      *advance = trunc_pages(snd, so) + pages(so) - snd;
      return Hole;
    }

  Mword rframe = 0;
  unsigned ro;
  Page_attribs ra;
  bool rcv_mapped = _tm->v_lookup(rcv, &rframe, &ro, &ra);

  unsigned order = choose_order(so, snd, rcv, left, ro);
  *advance = pages(order);
  if (_grant && order < so)
    {
      if (!_warned_demotion)
        kprintf("\n\033[31mKERNEL\033[m: Warning: XXX Can't GRANT page from superpage (%p: %08lx -> %p: %08lx), demoting to MAP\n",
                static_cast<void *>(_from), static_cast<unsigned long>(snd),
                static_cast<void *>(_to), static_cast<unsigned long>(rcv));
      _warned_demotion = true;
      _grant = false;
    }

  Mword const snd_base_page = trunc_pages(snd, so);
  Mword const phys = frame + ((snd - snd_base_page) << Base_order);
  Mword const phys_page = phys >> Base_order;
  Mapdb *db = mapdb_instance();
  if (!db->valid_address(phys_page))
    return Next;

  Mapdb::Frame sh, rh;
  bool keep = false;
  if (rcv_mapped)
    {
      // The identity space holds every page already; nothing sent to it may
      // displace what it has handed out.
      if (_tm->is_identity_space())
        return Next;
      Mword rphys_page = (rframe >> Base_order) + (rcv - trunc_pages(rcv, ro));
      int relation = Mapdb::lookup_src_dst(db->treemap(), _fm, phys_page, snd, _tm, rphys_page,
                                           rcv, &sh, &rh);
      if (relation < 0)
        return Next;
      keep = relation == 0 && !_grant && rphys_page == phys_page && ro <= order;
      if (keep)
        // A page the receiver got from this sender directly: its rights widen in
        // place and its database entry stays as it is.
        release_pair(&sh, &rh);
      else if (!clear_receiver(&sh, &rh, relation, rcv, ro))
        return Next;
    }
  if (!keep && !Mapdb::lookup(db->treemap(), phys_page, _fm, snd, &sh))
    return Next;

  uint8_t rights = uint8_t(_rights & sa.rights);
  if (keep)
    rights = uint8_t(rights | (ra.rights & Page_attribs::Rwx));
  Page_attribs a(rights, mem_type(_send_base, sa.type));
  Mem_space::Insert_result r = _tm->v_insert(phys, rcv, order, a);
  return record(&sh, r, snd, rcv, phys_page, order, so, snd_base_page);
}

bool Mem_mapper::clear_receiver(Mapdb::Frame *sh, Mapdb::Frame *rh, int relation, Mword rcv,
                                unsigned ro)
{
  // The receiver got the sender's page (indirectly) from there: taking its page
  // away would strip the sender's own page and everything else derived from it.
  if (relation == 2)
    {
      release_pair(sh, rh);
      return false;
    }

  _tm->v_delete(trunc_pages(rcv, ro), ro, Page_attribs::Rwx);
  _flush.add(_to);
  revoke_derived(*rh, 0, rh->treemap->frame_pages(), Page_attribs::Rwx, _flush);
  Mapdb::flush(*rh, true, 0, rh->treemap->frame_pages());
  // The flush may have freed the node the sender's handle points through; it is
  // looked up again.
  release_pair(sh, rh);
  return true;
}

Mem_mapper::Step Mem_mapper::record(Mapdb::Frame *sh, Mem_space::Insert_result r, Mword snd,
                                    Mword rcv, Mword phys_page, unsigned order, unsigned so,
                                    Mword snd_base_page)
{
  Step s = Next;
  switch (r)
    {
    case Mem_space::Insert_exists:
      kprintf("\n\033[31mKERNEL\033[m: Warning: map (%s) skipping area (%p): %08lx -> %p: %08lx(%lx)",
              "Mem_space", static_cast<void *>(_from), static_cast<unsigned long>(snd),
              static_cast<void *>(_to), static_cast<unsigned long>(rcv),
              static_cast<unsigned long>(pages(order)));
      break;
    case Mem_space::Insert_no_mem:
      _result |= Map_result::Map_failed;
      s = Stop;
      break;
    default:
      if (_grant)
        {
          if (!Mapdb::grant(*sh, _tm, rcv))
            {
              _tm->v_delete(rcv, order, Page_attribs::Rwx);
              _flush.add(_to);
              _result |= Map_result::Map_failed;
              s = Stop;
              break;
            }
          _fm->v_delete(snd_base_page, so, Page_attribs::Rwx);
          _flush.add(_from);
        }
      else if (r == Mem_space::Insert_ok && sh->valid())
        {
          Mword key_offset = phys_page & (sh->treemap->frame_pages() - 1);
          if (!Mapdb::insert(*sh, _tm, rcv, pages(order), key_offset).valid())
            {
              _tm->v_delete(rcv, order, Page_attribs::Rwx);
              _result |= Map_result::Map_failed;
              s = Stop;
            }
        }
      if (r == Mem_space::Insert_upgraded)
        _flush.add(_to);
      break;
    }
  sh->clear();
  return s;
}

} // namespace

Map_result mem_map(Space *from, qb_fpage_t fp_from, Space *to, qb_fpage_t window, Mword send_base)
{
  if (qb_fpage_order(fp_from) < Base_order || qb_fpage_order(window) < Base_order)
    return Map_result{};

  bool const _constructed = mapdb_instance()->constructed();
  kassert(_constructed);
  Map_window w = Map_window_calc::fit(fp_from, window, send_base, true);
  uint8_t rights = uint8_t(qb_fpage_rights(fp_from) | Page_attribs::U);
  return Mem_mapper(from, to, send_base, rights).run(w);
}

Mword mem_unmap(Space *space, qb_fpage_t fp, Mword mask)
{
  if (qb_fpage_order(fp) < Base_order)
    return 0;

  Mem_space *ms = &space->mem_space();
  Mapdb *db = mapdb_instance();
  unsigned size_order = Map_window_calc::units_order(fp, true);
  Mword const size = Mword(1) << size_order;
  Mword const start = qb_fpage_index(fp) & ~(size - 1);
  // The range given, and no further: the space may hold more above it.
  Mword const lim = ms->map_max_address();
  Mword const end = size > lim || start > lim - size ? lim : start + size;
  uint8_t const rights = uint8_t(qb_fpage_rights(fp));
  bool const self = mask & Unmap_self;
  Mword status = 0;
  Tlb_flush_set flush;

  for (Mword virt = start; virt < end;)
    {
      Mword frame;
      unsigned order;
      bool mapped = ms->v_lookup(virt, &frame, &order, nullptr);
      Mword const page = trunc_pages(virt, order);
      Mword const page_end = page + pages(order);
      if (!mapped)
        {
          virt = page_end;
          continue;
        }

      // The part of the page the range covers; with Unmap_self a partly covered
      // superpage goes whole.
      Mword const from = self ? page : virt;
      Mword const to = self || page_end < end ? page_end : end;

      bool const in_db = db->valid_address(frame >> Base_order);
      kassert(in_db);   // "mapdb->valid_address(SPACE::to_pfn(phys))"

      Mapdb::Frame h;
      if (Mapdb::lookup(db->treemap(), frame >> Base_order, ms, page, &h))
        {
          if (self)
            {
              status |= ms->v_delete(page, order, rights);
              flush.add(space);
            }
          revoke_derived(h, from - page, to - from, rights, flush);
          if (rights & Page_attribs::R)
            Mapdb::flush(h, self, from - page, to - from);
          h.clear();
        }
      virt = page_end;
    }

  flush.process();
  return status;
}
