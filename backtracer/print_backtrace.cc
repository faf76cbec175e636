#include "print_backtrace.h"

#include <cstdio>
#include <cstring>
#include <libunwind.h>
#include "frame_line.h"
#include "line_reader.h"
#include "qb/protocols.h"
#include "sys/env.h"
#include "sys/invoke.h"
#include "sys/sys.h"
#include "unwind_tables.h"

// The C library's character classes name a bit _U, which the unwinder's function
// names are pasted from.
#undef _U

namespace Bt {

namespace {

enum : unsigned { Rm_find = 2, Rm_get_info = 7, Read_mem = 0, Width_4 = 2, Max_frames = 64 };
// A crashed task's runtime answers at once; one that does not is not waited for, and a
// stack that takes too long to walk (made up, or cyclic) is cut off.
constexpr uint64_t Call_timeout_us = 2000000;
constexpr uint64_t Request_budget_us = 10000000;

// A call to the crashed task, answered within the timeout; the reply's words are in
// the UTCB. 0, the reply's negative label, or -2000 minus the IPC error.
int call(qb_cap_sel_t obj, int proto, unsigned words, qb_msg_tag_t *reply) {
  qb_utcb_t *u = qb_utcb();
  u->buf_desc = 0;
  u->br[0] = 0;
  uint16_t const t = qb_timeout_from_us(Call_timeout_us);
  *reply = qb_invoke(qb_msg_tag(proto, words, 0, 0), (obj & QB_CAP_MASK) | QB_OP_CALL, qb_timeout_pair(t, t));
  if (qb_msg_tag_has_error(*reply))
    return -2000 - int(qb_utcb_error_code(u));
  long const label = qb_msg_tag_label(*reply);
  return label < 0 ? int(label) : 0;
}

struct Context {
  qb_exc_regs_t regs;
  qb_cap_sel_t region_map, remote_access;
  Elf_image_cache *images;
};

// The image of the file behind addr, with the region's segment base and map offset.
Elf_image *image_at(Context &c, uint32_t addr, Region_hit *hit, char *path, size_t len) {
  if (find_region(c.region_map, addr, hit, path, len) < 0)
    return nullptr;
  return c.images->lookup(path);
}

int find_proc_info(unw_addr_space_t as, unw_word_t ip, unw_proc_info_t *pi, int need, void *arg) {
  Context &c = *static_cast<Context *>(arg);
  Region_hit hit;
  char path[256];
  Elf_image *img = image_at(c, ip, &hit, path, sizeof path);
  if (!img)
    return -UNW_ENOINFO;
  bt_debug_frame frame{};
  bt_eh_frame eh{};
  uint32_t const load = img->load_address(hit.map_offset, ip - hit.seg_base);
  // Without a segment of the file behind the region, no link address is known.
  if (load) {
    frame.data = img->section(".debug_frame", &frame.size);
    eh.data = img->section(".eh_frame", &eh.size);
  }
  frame.run_offset = eh.run_offset = hit.seg_base - load;
  // The section lies in the file as in memory: its link address is as far from the
  // segment's as its file offset is from the segment's.
  if (eh.data)
    eh.link_base = uint32_t(eh.data - img->image) - hit.map_offset + load;
  return bt_find_proc_info(as, ip, pi, need, arg, img->image, img->size, path, hit.seg_base, hit.map_offset,
                           &frame, &eh);
}

int get_dyn_info_list_addr(unw_addr_space_t, unw_word_t *, void *) { return -UNW_ENOINFO; }

int access_mem(unw_addr_space_t, unw_word_t addr, unw_word_t *val, int write, void *arg) {
  Context &c = *static_cast<Context *>(arg);
  uint32_t v = 0;
  int const r = remote_read_mem(addr, &v, write, c.remote_access);
  if (r == 0)
    *val = v;
  return r;
}

int access_reg(unw_addr_space_t, unw_regnum_t reg, unw_word_t *val, int write, void *arg) {
  Context &c = *static_cast<Context *>(arg);
  int const w = reg_word(reg);
  if (w < 0) {
    printf("Unknown/unhandled regnum %d\n", reg);
    return -UNW_EBADREG;
  }
  qb_umword_t *words = reinterpret_cast<qb_umword_t *>(&c.regs);
  if (write)
    words[w] = *val;
  else
    *val = words[w];
  return 0;
}

int access_fpreg(unw_addr_space_t, unw_regnum_t reg, unw_fpreg_t *, int write, void *) {
  printf("qb_access_fpreg(regnum=%d, write=%d): Not implemented\n", reg, write);
  return -UNW_EINVAL;
}

int resume(unw_addr_space_t, unw_cursor_t *, void *) {
  printf("qb_resume(): Not implemented\n");
  return -UNW_EINVAL;
}

int get_proc_name(unw_addr_space_t as, unw_word_t addr, char *buf, size_t len, unw_word_t *off, void *arg) {
  Context &c = *static_cast<Context *>(arg);
  Region_hit hit;
  char path[256];
  Elf_image *img = image_at(c, addr, &hit, path, sizeof path);
  if (!img)
    return -UNW_ENOINFO;
  return bt_proc_name(as, img->image, img->size, hit.seg_base & ~0xfffu, hit.map_offset, addr, buf, len, off);
}

unw_accessors_t accessors = {
  find_proc_info, bt_put_unwind_info, get_dyn_info_list_addr, access_mem, access_reg, access_fpreg, resume,
  get_proc_name,
};

// The unwinder's symbol lookup in the current frame's image.
class Image_symbols : public Symbol_lookup {
public:
  Image_symbols(unw_addr_space_t as, Elf_image const *img, Frame_state const &s, uint32_t map_offset)
      : _as(as), _img(img), _s(s), _map_offset(map_offset) {}
  bool lookup(uint32_t run_addr, std::string *name, uint32_t *offset) override {
    char buf[256];
    unw_word_t off = 0;
    if (!_img || bt_proc_name(_as, _img->image, _img->size, _s.seg_base & ~0xfffu, _map_offset, run_addr, buf,
                              sizeof buf, &off) < 0)
      return false;
    *name = buf;
    *offset = off;
    return true;
  }

private:
  unw_addr_space_t _as;
  Elf_image const *_img;
  Frame_state const &_s;
  uint32_t _map_offset;
};

void print_frame(Context &c, unw_addr_space_t as, Frame_state &s, uint32_t ip) {
  Region_hit hit{};
  Elf_image *img = nullptr;
  s.has_image = false;
  s.seg_base = s.load_addr = 0;
  s.module[0] = 0;
  if (find_region(c.region_map, ip, &hit, s.module, sizeof s.module) == 0) {
    s.seg_base = hit.seg_base;
    img = c.images->lookup(s.module);
    s.has_image = img != nullptr;
    if (img)
      s.load_addr = img->load_address(hit.map_offset, ip - s.seg_base);
  } else {
    s.module[0] = 0;
  }
  uint32_t const link = ip - s.seg_base + s.load_addr;
  // An outer frame's address is the return address, which may begin the next line:
  // its line is that of the call, the instruction before it.
  uint32_t const at = s.counter > 0 ? link - 1 : link;
  Line line;
  bool const known = img && lookup_line(*img, at, &line);
  Image_symbols symbols(as, img, s, hit.map_offset);
  std::string const text = known ? frame_line(s, link, line.file, line.line, line.function, &symbols)
                                 : frame_line(s, link, nullptr, 0, nullptr, &symbols);
  fputs(text.c_str(), stdout);
}

}  // namespace

int remote_read_mem(uint32_t addr, uint32_t *value, bool write, qb_cap_sel_t remote_access) {
  if (write) {
    printf("Write access not supported yet!\n");
    return -1;
  }
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Read_mem;
  u->mr[1] = addr;
  // The unwinder's words are 4 bytes: a wider read could reach past the page the word
  // ends in.
  u->mr[2] = Width_4;
  qb_msg_tag_t t;
  int const r = call(remote_access, TAVO_PROTO_REMOTE_ACCESS, 3, &t);
  if (r < 0)
    return r;
  if (qb_msg_tag_words(t) < 2)
    return -1001;
  *value = u->mr[0];
  return 0;
}

int find_region(qb_cap_sel_t region_map, uint32_t addr, Region_hit *hit, char *path, size_t len) {
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Rm_find;
  u->mr[1] = addr;
  u->mr[2] = 1;
  qb_msg_tag_t t;
  int r = call(region_map, TAVO_PROTO_RM, 3, &t);
  if (r == 0 && qb_msg_tag_words(t) < 7)
    r = -1001;
  if (r < 0)
    return r;
  uint32_t const start = u->mr[0];
  u->mr[0] = Rm_get_info;
  u->mr[1] = start;
  int info = call(region_map, TAVO_PROTO_RM, 2, &t);
  // The reply: the name's length with its NUL, the name from byte 4, then the 64-bit
  // backing offset at the next 8-byte boundary; all inside the words that came.
  unsigned const words = qb_msg_tag_words(t);
  char name[100] = {};
  uint32_t offset = 0;
  if (info == 0) {
    uint32_t const n = words ? u->mr[0] : 0;
    unsigned const at = (4 + n + 7) / 8 * 2;
    if (n == 0 || n > sizeof name || at + 2 > words)
      info = -1;
    else {
      memcpy(name, reinterpret_cast<char const *>(u->mr) + 4, n);
      name[n - 1] = 0;
      offset = u->mr[at];
    }
  }
  return region_result(0, info, start, offset, name, hit, path, len);
}

void print_backtrace(qb_exc_regs_t const &regs, qb_cap_sel_t region_map, qb_cap_sel_t remote_access,
                     Elf_image_cache &images) {
  Context c{ regs, region_map, remote_access, &images };
  unw_addr_space_t as = unw_create_addr_space(&accessors, 0);
  if (!as)
    return;
  // The cursor is large; it lives for one request.
  static unw_cursor_t cursor;
  if (unw_init_remote(&cursor, as, &c) == 0) {
    Frame_state s;
    uint64_t const start = Qb::kip_clock_us();
    for (unsigned n = 0; n < Max_frames && Qb::kip_clock_us() - start < Request_budget_us; ++n) {
      unw_word_t ip = 0;
      if (unw_get_reg(&cursor, UNW_ARM_R15, &ip) < 0)
        break;
      print_frame(c, as, s, ip);
      if (unw_step(&cursor) <= 0)
        break;
    }
  }
  unw_destroy_addr_space(as);
}

}  // namespace Bt
