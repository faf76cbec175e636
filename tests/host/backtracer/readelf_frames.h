#pragma once
// The frame description entries of an ELF file as the cross toolchain's readelf lists
// them ("<offset> <length> <cie> FDE cie=<cie> pc=<start>..<end>"): what the frame
// searches are checked against.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Readelf_fde {
  size_t offset;
  uint32_t start, end;
};

inline std::vector<Readelf_fde> readelf_fdes(const char *file) {
  std::string const cmd = std::string("arm-none-eabi-readelf --debug-dump=frames ") + file;
  FILE *p = popen(cmd.c_str(), "r");
  std::vector<Readelf_fde> out;
  char line[256];
  while (p && std::fgets(line, sizeof line, p)) {
    unsigned long off, len, cie, cie2;
    unsigned start, end;
    if (std::sscanf(line, "%lx %lx %lx FDE cie=%lx pc=%x..%x", &off, &len, &cie, &cie2, &start, &end) == 6)
      out.push_back({off, start, end});
  }
  if (p)
    pclose(p);
  return out;
}
