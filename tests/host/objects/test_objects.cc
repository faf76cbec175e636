#include "test_objects.h"

KOBJECT_DEFINE_TYPE(Test_obj, KOBJECT_BASE(Test_obj, Kobject));
KOBJECT_DEFINE_TYPE(Test_derived, KOBJECT_BASE(Test_derived, Test_obj));
KOBJECT_DEFINE_TYPE(Test_prefixed, KOBJECT_BASE(Test_prefixed, Kobject));
KOBJECT_DEFINE_TYPE(Test_ctl, KOBJECT_BASE(Test_ctl, Kobject_iface));
KOBJECT_DEFINE_TYPE(Test_plain, KOBJECT_BASE(Test_plain, Kobject));
KOBJECT_DEFINE_TYPE(Test_two_iface, KOBJECT_BASE(Test_two_iface, Test_plain),
                    KOBJECT_BASE(Test_two_iface, Test_ctl));
KOBJECT_DEFINE_TYPE(Test_static, KOBJECT_BASE(Test_static, Kobject));
