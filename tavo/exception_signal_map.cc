#include "exception_signal_map.h"

#include <cstdarg>
#include <cstdio>

namespace Tavo {

Exception_signal Exception_signal_map::classify(const Exc_regs &regs) {
  switch (regs.err >> 26) {
  case 0x00:
    return {Exception_signal::Signal, 4, 1, regs.ip};
  case 0x20:
  case 0x21:
  case 0x24:
  case 0x25:
    return {Exception_signal::Signal, 11, 2, regs.pfa};
  case 0x22:
    return {Exception_signal::Signal, 7, 1, regs.pfa};
  case 0x3e:
    return {Exception_signal::Deliver_pending};
  default:
    return {Exception_signal::Unhandled};
  }
}

namespace {

bool in_mask(uint32_t mask, unsigned sig) { return sig < 32 && (mask >> sig) & 1; }

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

const char *mode_name(uint32_t mode) {
  switch (mode) {
  case 0: return "usr";
  case 1: return "fiq";
  case 2: return "irq";
  case 3: return "svc";
  case 6: return "mon";
  case 7: return "abt";
  case 11: return "und";
  case 15: return "sys";
  default: return "";
  }
}

}  // namespace

Default_action default_action(unsigned sig) {
  if (in_mask(Core_signal_mask, sig))
    return Default_action::Core;
  if (in_mask(Terminate_signal_mask, sig))
    return Default_action::Terminate;
  return Default_action::Ignore;
}

std::string register_lines(const Exc_regs &regs) {
  std::string out;
  for (unsigned i = 0; i < 12; i += 2)
    out += format("r[%2u] = %#10lx  r[%2u] = %#10lx\n", i, (unsigned long)regs.r[i], i + 1,
                  (unsigned long)regs.r[i + 1]);
  out += format("r[12] = %#10lx  r[13] = %#10lx\n", (unsigned long)regs.r[12],
                (unsigned long)regs.sp);
  out += format("r[14] = %#10lx  r[15] = %#10lx\n", (unsigned long)regs.ulr,
                (unsigned long)regs.ip);
  return out;
}

std::string unhandled_line(const char *path, const Exc_regs &regs, uint32_t ldr_flags) {
  uint32_t const pfa = (regs.pfa & ~7u) | ((regs.err & (1u << 6)) ? 2 : 0);
  return std::string(path) + format(": Unhandled exception: PC=0x%lx PFA=0x%lx LdrFlgs=0x%lx\n",
                                    (unsigned long)regs.ip, (unsigned long)pfa, (unsigned long)ldr_flags);
}

std::string cpsr_line(uint32_t cpsr) {
  return format("cpsr     = %#10lx (%c%c%c%c %s %s)\n", (unsigned long)cpsr,
                cpsr & (1u << 31) ? 'N' : 'n', cpsr & (1u << 30) ? 'Z' : 'z',
                cpsr & (1u << 29) ? 'C' : 'c', cpsr & (1u << 28) ? 'V' : 'v',
                cpsr & (1u << 5) ? "T32" : "A32", mode_name(cpsr & 0xf));
}

std::string stack_dump(uint32_t sp, Stack_access &mem) {
  std::string out;
  if (sp & 3) {
    out += "WARNING: unaligned stack!\n";
    sp &= ~3u;
  }
  uint32_t last;
  if (!mem.region_end(sp, &last) || last < sp)
    return out + "--- invalid stack region ---\n";
  uint32_t len = last - sp + 1 == 0 || last - sp >= 1024 ? 1024 : last - sp + 1;
  for (uint32_t page = sp & ~0xfffu; page <= ((sp + len - 1) & ~0xfffu); page += 0x1000) {
    if (!mem.present(page))
      return out + "--- unreadable stack region ---\n";
    if (page == 0xfffff000u)
      break;
  }
  for (uint32_t off = 0; off + 4 <= len; off += 16) {
    out += format("%*lx:", 8, (unsigned long)(sp + off));
    for (uint32_t w = off; w < off + 16 && w + 4 <= len; w += 4)
      out += format(" %*lx", 8, (unsigned long)mem.word(sp + w));
    out += "\n";
  }
  return out;
}

}  // namespace Tavo
