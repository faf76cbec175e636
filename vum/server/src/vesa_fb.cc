#include "vesa_fb.h"
#include "dataspace.h"
#include "debug.h"
#include "errors.h"
#include "heap.h"
#include "kalvo_client.h"
#include "name_space.h"
#include "object_pool.h"
#include "page_alloc.h"

namespace Vum {

namespace {

enum : qb_addr_t { Two_mib = 2u << 20, User_top = 0xc0000000 };
enum : qb_umword_t { Op_info = 0, Op_static_buffer = 1, Op_view_info = 6, Op_set_view = 9, Op_10 = 10 };

// Where the framebuffer window goes: above the RAM when there is room, else RAM
// taken for it; 0 when neither.
qb_addr_t window_address(qb_uint64_t size)
{
  qb_uint64_t const above = (Pages::max_addr + Two_mib - 1) & ~qb_uint64_t(Two_mib - 1);
  if (above + size < qb_uint64_t(User_top) - Two_mib)
    return qb_addr_t(above);
  qb_addr_t a = Page_alloc::get().alloc(size_t(size), 0, 0, 0xffffffff);
  if (!a)
    throw Out_of_memory();
  return a;
}

}

Vesa_fb::~Vesa_fb() { delete _buffer; }

Vesa_fb *Vesa_fb::create(void const *controller, size_t controller_len, void const *mode, size_t mode_len,
                     Name_space &root)
{
  Vbe_screen s;
  switch (parse_vbe(controller, controller_len, mode, mode_len, &s))
    {
    case Vbe_result::Missing:
      return nullptr;
    case Vbe_result::Outside_mappable_range:
      err_printf("VESA video memory outside of mappable range\n");
      return nullptr;
    case Vbe_result::Ok:
      break;
    }
  qb_addr_t const window = window_address(s.window_size);
  if (!window)
    {
      err_printf("Failed to get memory for VESA video memory\n");
      return nullptr;
    }
  switch (qb_kalvo_map_iomem(QB_ROOT_PAGER_CAP, qb_addr_t(s.phys_base) & ~(Two_mib - 1), window,
                             qb_umword_t(s.window_size), 1))
    {
    case -3:
      err_printf("No fpage received\n");
      return nullptr;
    case -2:
      err_printf("IPC error mapping video memory\n");
      return nullptr;
    default:
      break;
    }
  auto *ds = new (vum_alloc()) Dataspace_static(window, qb_umword_t(s.window_size), 0x16, 12);
  auto *fb = new (vum_alloc()) Vesa_fb(s);
  Object_pool &pool = Object_pool::get();
  qb_cap_sel_t const ds_cap = pool.register_object(ds);
  qb_cap_sel_t const fb_cap = pool.register_object(fb);
  fb->set_buffer(ds, ds_cap);
  root.add_static_obj("vesa", fb, 0x800);
  out_printf("  VESAFB: [C:%lx][C:%lx] @%llx (size=%x)\n", (unsigned long)ds_cap, (unsigned long)fb_cap,
             (unsigned long long)s.phys_base, unsigned(s.total_memory_64k));
  return fb;
}

void Vesa_fb::put_layout(qb_utcb_t *u, unsigned at) const
{
  Vbe_pixel_layout const &l = _screen.layout;
  u->mr[at] = qb_umword_t(l.red_size) | qb_umword_t(l.red_pos) << 8 | qb_umword_t(l.green_size) << 16
              | qb_umword_t(l.green_pos) << 24;
  u->mr[at + 1] = qb_umword_t(l.blue_size) | qb_umword_t(l.blue_pos) << 8 | qb_umword_t(l.rsvd_size) << 16
                  | qb_umword_t(l.rsvd_pos) << 24;
}

qb_msg_tag_t Vesa_fb::dispatch(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
{
  int const proto = qb_msg_tag_label(tag);
  if (proto == QB_PROTO_META)
    return meta_reply(tag, u, TAVO_PROTO_GOOS, "N4Tavo5Video4GoosE");
  if (proto != TAVO_PROTO_GOOS)
    return err_reply(-QB_EBADPROTO);
  unsigned const words = qb_msg_tag_words(tag), items = qb_msg_tag_items(tag);
  if (words == 0 || words + 2 * items > 63)
    return err_reply(-QB_EMSGTOOSHORT);
  // The fewest words of each operation; every one but the three below changes
  // nothing here and answers -38.
  static unsigned char const min_words[] = { 1, 2, 2, 1, 2, 2, 2, 14, 4, 6, 5 };
  qb_umword_t const op = u->mr[0];
  if (op < sizeof(min_words) && words < min_words[op])
    return err_reply(-QB_EMSGTOOSHORT);
  switch (op)
    {
    case Op_info:
      u->mr[0] = _screen.width;
      u->mr[1] = _screen.height;
      u->mr[2] = 1;
      u->mr[3] = 0;
      u->mr[4] = 0;
      put_layout(u, 5);
      // The whole word: its other bytes would carry what the last message left there.
      u->mr[7] = _screen.bytes_per_pixel;
      return qb_msg_tag(0, 8, 0, 0);
    case Op_static_buffer:
      if (u->mr[1] != 0)
        return err_reply(-QB_ERANGE);
      u->mr[0] = QB_MAP_ITEM_MAP;
      u->mr[1] = qb_cap_is_invalid(_ds) ? 0x30 : ((_ds & QB_CAP_MASK) | 0x35);
      return qb_msg_tag(0, 0, 1, 0);
    case Op_view_info:
      if (u->mr[1] != 0)
        return err_reply(-QB_ERANGE);
      for (unsigned i = 0; i < 4; ++i)
        u->mr[i] = 0;
      u->mr[4] = _screen.width;
      u->mr[5] = _screen.height;
      u->mr[6] = _screen.fb_offset;
      u->mr[7] = _screen.bytes_per_line;
      put_layout(u, 8);
      u->mr[10] = _screen.bytes_per_pixel;
      u->mr[11] = 0;
      return qb_msg_tag(0, 12, 0, 0);
    case Op_set_view:
      return err_reply(u->mr[1] != 0 ? -QB_ERANGE : -QB_ENOSYS);
    default:
      return err_reply(-QB_ENOSYS);
    }
}

} // namespace Vum
