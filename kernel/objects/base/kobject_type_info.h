#pragma once
// Type descriptors of kernel-object classes. The kernel is built without the
// compiler's run-time type information, yet a capability names only an interface
// pointer: to tell whether it names a task, a thread or a gate, every kernel-object
// class carries one constant descriptor that lists its kernel-object bases with
// their offsets, and kobject_dyn_cast searches them.
#include "platform/types.h"

struct Kobject_type_info;

// One kernel-object base of a class and where it sits inside the class.
struct Kobject_type_base
{
  Kobject_type_info const *type;
  Mword offset;
};

struct Kobject_type_info
{
  Kobject_type_base const *bases;
  Mword base_count;
  Mword size;        // bytes of one object of the class
};

// What an object answers about itself: its class's descriptor and the start of the
// most-derived object.
struct Kobject_dyn_type
{
  Kobject_type_info const *type;
  void const *start;
};

// Searches from's bases for to. offset is where the address the caller holds lies
// inside a from object; on success result is that address's offset from the start
// of the to part, so the to part is (held address - result).
bool kobject_dyn_cast(Kobject_type_info const *from, Kobject_type_info const *to,
                      Mword offset, Mword *result);

// Offset of Base inside Derived. Written as one expression of casts on a made-up
// address (not a null one, which a cast passes through unchanged) so that the
// compiler folds it into the descriptor's constant initialiser: the kernel has no
// C++ static constructors to compute it at run time.
#define KOBJECT_BASE_OFFSET(Derived, Base)                                          \
  (Mword(reinterpret_cast<char const *>(static_cast<Base const *>(                  \
       reinterpret_cast<Derived const *>(0x1000)))) - 0x1000)

// A base entry for a descriptor's table.
#define KOBJECT_BASE(Derived, Base) { &Base::type_info, KOBJECT_BASE_OFFSET(Derived, Base) }

// Defines Class::type_info with the given base entries, in search order.
#define KOBJECT_DEFINE_TYPE(Class, ...)                                            \
  static Kobject_type_base const Class##_kobject_bases_[] = { __VA_ARGS__ };       \
  Kobject_type_info const Class::type_info = {                                     \
    Class##_kobject_bases_, sizeof(Class##_kobject_bases_) / sizeof(Kobject_type_base), \
    sizeof(Class) }

// In a class body: the class's descriptor and the dyn_type answer that names it.
// Every concrete kernel-object class uses it, so the answer is always the
// most-derived class's.
#define KOBJECT_TYPE                                                               \
public:                                                                            \
  static Kobject_type_info const type_info;                                        \
  Kobject_dyn_type dyn_type() const override { return { &type_info, this }; }

// The common root of all kernel-object descriptors; it has no bases.
extern Kobject_type_info const kobject_root_type_info;
