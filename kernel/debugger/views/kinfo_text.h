#pragma once
// Texts of the kernel information views that depend on nothing but their input:
// the kernel-info-page dump, the cache-type line and the register line of "kc",
// and the UTCB print.
#include "platform/types.h"
#include "qb/kip.h"

class String_buffer;

namespace Kinfo_text {

char const *mem_type_name(unsigned type);
// The dump of a kernel info page; `shown` is the address printed for it.
void kip_dump(String_buffer &b, Qb::Kip const *kip, Address shown);
// "%s:%*s" with the name padded to column 48, then the value or "n/a".
void register_line(String_buffer &b, char const *name, bool readable, Mword value);
void cache_type_line(String_buffer &b, Mword ctr);
// The 128 words of a UTCB: message registers, buffer registers, the error word and
// the user words; every line ends with e.
void utcb_print(String_buffer &b, Mword const *words, char const *e);

} // namespace Kinfo_text
