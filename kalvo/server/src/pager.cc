#include "pager.h"
#include "kip_maps.h"
#include "sys/basic_ostream.h"
#include "sys/invoke.h"
#include "sys/sys.h"
#include "sys/type_info.h"

namespace Kalvo {

namespace {

enum : Mword
{
  Request_prefix = 0xffffff00,
  Code_mask = 0xf0,
  Attr_cached = 0x30,
  Attr_uncached = 0x10,
  Max_order = 31,                  // 2^order must fit a word
  Meta_num_interfaces = 0,
  Meta_interface = 1,
  Meta_supports = 2,
  Meta_max_words = 63,
};

// The type of the objects served here: the root-pager protocol, on a factory base.
Qb::Type_info const factory_type{ QB_PROTO_FACTORY, 0, nullptr };
Qb::Type_info const *const kalvo_bases[] = { &factory_type };
Qb::Type_info const kalvo_type{ QB_PROTO_KALVO, 1, kalvo_bases };

qb_msg_tag_t error(int e) { return qb_msg_tag(-e, 0, 0, 0); }
qb_msg_tag_t label_only(int l) { return qb_msg_tag(l, 0, 0, 0); }

qb_msg_tag_t map_reply(qb_utcb_t *u, Mword addr, unsigned order, Mword attr, Mword rights)
{
  u->mr[0] = addr | QB_MAP_ITEM_MAP | attr;
  u->mr[1] = qb_fpage_mem(addr, order, rights).raw;
  return qb_msg_tag(0, 0, 1, 0);
}

// Client ids are owners of map regions: 12 bits, neither free (0) nor the root
// pager's own (2). Another id would hand out a page that stays free or leaves the map.
bool valid_client(Mword client)
{ return client != Owner_free && client != Owner_kalvo && client < Owner_limit; }

Mword block_end(Mword addr, unsigned order) { return addr + ((Mword(1) << order) - 1); }

} // namespace

qb_msg_tag_t Pager::dispatch(qb_msg_tag_t tag, Mword label, qb_utcb_t *u)
{
  Mword const client = label >> 4;
  switch (qb_msg_tag_label(tag))
    {
    case QB_PROTO_PAGE_FAULT: return page_fault(client, u);
    case QB_PROTO_KALVO: return request(tag, client, u);
    case QB_PROTO_IO_PAGE_FAULT: return error(QB_EINVAL);
    case QB_PROTO_FACTORY: return create_gate(tag, label, u);
    case QB_PROTO_META: return meta(tag, u);
    case QB_PROTO_EXCEPTION:
      qb_enter_kdebug_text("kalvo/server/src/memmap:335: Assertion \"!tag.is_exception()\" failed.\n");
    default: return error(QB_EBADPROTO);
    }
}

qb_msg_tag_t Pager::page_fault(Mword client, qb_utcb_t *u)
{
  if (!valid_client(client))
    return error(QB_EPERM);
  Mword const pfa = u->mr[0];
  Mword want = QB_FPAGE_R;
  if (pfa & 0x2)
    want |= QB_FPAGE_W;
  if (pfa & 0x4)
    want |= QB_FPAGE_X;
  Mword const page = pfa & ~Page_mask;
  Mword rights = 0;
  if (_ram->alloc_with_rights(Region::make(page, page + Page_mask, client, want), &rights)
      == Mem_man::Failed)
    return error(QB_ENOMEM);
  return map_reply(u, page, 12, Attr_cached, rights);
}

qb_msg_tag_t Pager::request(qb_msg_tag_t tag, Mword client, qb_utcb_t *u)
{
  if (qb_msg_tag_words(tag) < 1)
    return error(QB_EMSGTOOSHORT);
  Mword const w0 = u->mr[0];
  if ((w0 & Request_prefix) != Request_prefix)
    return error(QB_ENOSYS);
  Mword const code = w0 & Code_mask;
  switch (code)
    {
    case Map_ram:
    case Map_iomem:
    case Map_iomem_cached:
    case Map_free_page:
      if (qb_msg_tag_words(tag) < 2)
        return error(QB_EMSGTOOSHORT);
      if (code == Map_free_page)
        return map_free_page(client, u);
      return map_range(code, client, u);
    case Map_kip:
      return map_reply(u, _kip & ~Page_mask, 12, Attr_cached, QB_FPAGE_RX);
    case Debug_dump:
      if (_out)
        {
          _pool->print_usage(*_out);
          dump_all();
        }
      return label_only(0);
    default:
      return error(QB_ENOSYS);
    }
}

qb_msg_tag_t Pager::map_range(Mword code, Mword client, qb_utcb_t *u)
{
  qb_fpage_t const f = qb_fpage_from_raw(u->mr[1]);
  unsigned const order = qb_fpage_order(f);
  Mword const addr = qb_fpage_addr(f);
  if (order < 12 || order > Max_order || (addr & ((Mword(1) << order) - 1)))
    return error(QB_EINVAL);
  Mword const end = block_end(addr, order);
  if (end < addr)
    return error(QB_EINVAL);

  if (code == Map_ram)
    {
      if (!valid_client(client))
        return error(QB_EPERM);
      if (_ram->alloc(Region::make(addr, end, client, Rights_rwx)) == Mem_man::Failed)
        return error(QB_ENOMEM);
      return map_reply(u, addr, order, Attr_cached, Rights_rwx);
    }
  // I/O memory has no owner: the same device may go to many clients.
  Region const *io = _io->find(Region::make(addr, end, 0, 0));
  if (!io)
    return error(QB_ENOMEM);
  return map_reply(u, addr, order, code == Map_iomem ? Attr_uncached : Attr_cached, io->rights & 0xf);
}

qb_msg_tag_t Pager::map_free_page(Mword client, qb_utcb_t *u)
{
  unsigned const order = qb_fpage_order(qb_fpage_from_raw(u->mr[1]));
  if (order < 12 || order > Max_order)
    return error(QB_EINVAL);
  if (!valid_client(client))
    return error(QB_EPERM);
  Mword const block = _ram->alloc_any(Mword(1) << order, client);
  if (block == Mem_man::Failed)
    return error(QB_ENOMEM);
  return map_reply(u, block, order, Attr_cached, Rights_rwx);
}

qb_msg_tag_t Pager::create_gate(qb_msg_tag_t tag, Mword label, qb_utcb_t *u)
{
  if (!(label & QB_CAP_RIGHT_S))
    return error(QB_EPERM);
  if (qb_msg_tag_words(tag) < 1)
    return error(QB_EMSGTOOSHORT);
  if (qb_mword_t(u->mr[0]) != QB_PROTO_KALVO)
    return error(QB_ENODEV);
  if (_next_gate >= Gate_slot_limit)
    return error(QB_ENOMEM);

  Mword const slot = _next_gate;
  u->buf_desc = 0;
  u->br[0] = qb_rcv_buffer_cap(slot, 0);
  u->mr[0] = QB_PROTO_IPC_GATE;
  u->mr[1] = qb_factory_arg(4, QB_FACTORY_ARG_UNSIGNED);
  u->mr[2] = (slot >> QB_CAP_SHIFT) << 4;     // the gate's label: its client id << 4
  qb_put_cap_item(u, 3, QB_BASE_THREAD_CAP);    // bound to the root pager's thread
  qb_msg_tag_t const r = qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, 3, 1, 0),
                                   QB_BASE_FACTORY_CAP | QB_OP_CALL);
  // No later message may map into the slot by accident.
  u->br[0] = 0;
  // A refused creation is the client's answer; the slot stays free for the next try.
  if (qb_msg_tag_has_error(r))
    return error(QB_EIO);
  if (qb_msg_tag_label(r) < 0)
    return label_only(qb_msg_tag_label(r));

  _next_gate += 1u << QB_CAP_SHIFT;
  u->mr[0] = QB_MAP_ITEM_MAP;
  u->mr[1] = qb_fpage_obj(slot, 0, QB_CAP_RIGHTS_RWS).raw;
  return qb_msg_tag(0, 0, 1, 0);
}

qb_msg_tag_t Pager::meta(qb_msg_tag_t tag, qb_utcb_t *u)
{
  unsigned const words = qb_msg_tag_words(tag);
  if (words < 1)
    return error(QB_EMSGTOOSHORT);
  Mword const op = u->mr[0];
  if (op > Meta_supports)
    return error(QB_ENOSYS);
  if (words + 2 * qb_msg_tag_items(tag) > Meta_max_words)
    return error(QB_EMSGTOOSHORT);
  if (op == Meta_num_interfaces)
    return label_only(1);
  if (words < 2)
    return error(QB_EMSGTOOSHORT);
  if (op == Meta_interface)
    {
      if (u->mr[1] != 0)
        return error(QB_ERANGE);
      u->mr[0] = Mword(QB_PROTO_KALVO);
      u->mr[1] = 244;     // no name follows
      return qb_msg_tag(0, Meta_max_words, 0, 0);
    }
  return label_only(kalvo_type.has_proto(qb_mword_t(u->mr[1])) ? 1 : 0);
}

void Pager::dump_all() const { dump_maps(*_out, *_ram, *_io); }

void Pager::loop()
{
  qb_utcb_t *u = qb_utcb();
  for (;;)
    {
      Mword label = 0;
      qb_msg_tag_t tag = qb_invoke(qb_msg_tag(0, 0, 0, 0), QB_INVALID_CAP | QB_OP_WAIT,
                                   qb_timeout_pair(0, 0), &label);
      while (!qb_msg_tag_has_error(tag))
        {
          qb_msg_tag_t reply = dispatch(tag, label, u);
          tag = qb_invoke(reply, QB_INVALID_CAP | QB_OP_REPLY_AND_WAIT,
                          qb_timeout_pair(QB_TIMEOUT_ZERO, QB_TIMEOUT_NEVER), &label);
        }
    }
}

} // namespace Kalvo
