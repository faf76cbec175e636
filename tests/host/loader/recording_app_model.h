#pragma once
// An app model that keeps files in memory and records what the loader asks of it.
#include "loader/app_model.h"
#include "sys/exceptions.h"
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct Attach_call
{
  qb_addr_t addr;
  qb_umword_t size;
  qb_cap_sel_t ds;
  qb_umword_t ds_offs;
  qb_umword_t flags;
  qb_umword_t file_offs;
};

struct Reserve_call
{
  qb_addr_t start;
  qb_umword_t size;
  qb_umword_t flags;
  unsigned align;
};

struct Copy_call
{
  qb_cap_sel_t dst, src;
  qb_umword_t dst_offs, src_offs, size;
};

class Recording_app_model : public Ldr::App_model
{
public:
  std::map<qb_cap_sel_t, std::vector<uint8_t>> files;
  std::map<std::string, qb_cap_sel_t> paths;
  std::map<qb_cap_sel_t, qb_umword_t> new_ds;           // fresh dataspaces and their sizes
  std::vector<Attach_call> attaches;
  std::vector<Reserve_call> reserves;
  std::vector<Copy_call> copies;
  std::vector<std::pair<qb_umword_t, qb_umword_t>> temp_attaches;  // size, offset
  int live_temps = 0;
  bool cow = false;
  qb_addr_t pie_place = 0;       // where a searching reservation lands (0: at its start)
  int refs = 0;

  qb_cap_sel_t add_file(std::vector<uint8_t> bytes, char const *path = nullptr)
  {
    qb_cap_sel_t const cap = 0x40000 + 0x1000 * qb_cap_sel_t(files.size());
    files[cap] = std::move(bytes);
    if (path)
      paths[path] = cap;
    return cap;
  }

  qb_cap_sel_t open_file(char const *path) override
  {
    auto it = paths.find(path);
    if (it == paths.end())
      throw Qb::Element_not_found(-2, path);
    return it->second;
  }
  qb_umword_t ds_size(qb_cap_sel_t ds) override { return qb_umword_t(files.at(ds).size()); }
  void const *attach_temporary(qb_cap_sel_t ds, qb_umword_t size, qb_umword_t offset) override
  {
    auto &f = files.at(ds);
    EXPECT_LE(uint64_t(offset) + size, (f.size() + 0xfff) & ~size_t(0xfff));
    temp_attaches.push_back({ size, offset });
    ++live_temps;
    return f.data() + offset;
  }
  void detach_temporary(void const *, qb_umword_t) override { --live_temps; }
  qb_cap_sel_t alloc_ds(qb_umword_t size) override
  {
    qb_cap_sel_t const cap = 0x80000 + 0x1000 * qb_cap_sel_t(new_ds.size());
    new_ds[cap] = size;
    return cap;
  }
  void copy_ds(qb_cap_sel_t dst, qb_umword_t dst_offs, qb_cap_sel_t src, qb_umword_t src_offs,
               qb_umword_t size) override
  {
    EXPECT_LE(uint64_t(src_offs) + size, files.at(src).size());
    EXPECT_LE(uint64_t(dst_offs) + size, new_ds.at(dst));
    copies.push_back({ dst, src, dst_offs, src_offs, size });
  }
  long reserve_prog_area(qb_addr_t *start, qb_umword_t size, qb_umword_t flags,
                         unsigned char align) override
  {
    reserves.push_back({ *start, size, flags, align });
    if ((flags & Search_addr) && pie_place)
      *start = pie_place;
    return 0;
  }
  void attach_to_prog(qb_addr_t addr, qb_umword_t size, qb_cap_sel_t ds, qb_umword_t ds_offs,
                      qb_umword_t flags, char const *, unsigned char, qb_umword_t file_offs,
                      char const *err_text) override
  {
    // Overlapping regions are refused, as a region map does.
    for (auto const &a : attaches)
      if (addr < a.addr + a.size && a.addr < addr + size)
        throw Qb::Runtime_error(-17, err_text);
    attaches.push_back({ addr, size, ds, ds_offs, flags, file_offs });
  }
  bool all_segs_cow() override { return cow; }
  void take_ref(qb_cap_sel_t) override { ++refs; }
  void release_ref(qb_cap_sel_t) override { --refs; }
};
