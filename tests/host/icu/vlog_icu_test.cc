// The kernel log object's interrupt pin: an IRQ object bound through it is the one
// the key ring raises, and a Bind without receive interrupts warns.
#include <gtest/gtest.h>
#include "../irq/test_irq.h"
#include "../objects/object_fakes.h"
#include "fakes/capture_console.h"
#include "fakes/fakes.h"
#include "objects/irq/icu.h"
#include "objects/boot/initial_kobjects.h"
#include "objects/services/vlog.h"
#include "platform/console/kout.h"
#include "platform/vkey/vkey.h"

namespace {
Irq_base *const volatile *ring_irq_slot;
bool receive_on;
qb_utcb_t scratch;
Test_irq *named;

Icu_irq_cap caller_irq(Mword index) { return { index == 9 ? named : nullptr, QB_CAP_RIGHTS_WS }; }
}

namespace Vkey {
void set_irq(Irq_base *const volatile *slot) { ring_irq_slot = slot; }
void set_echo(Echo) {}
bool receive_enabled() { return receive_on; }
int get() { return -1; }
void clear() {}
}

namespace Kobject_invoke {
qb_utcb_t *scratch_utcb() { return &scratch; }
void receive_only(Mword, Syscall_frame *) {}
}

namespace {

TEST(Vlog_icu, the_bound_irq_is_the_one_the_key_ring_raises)
{
  Fake::reset();
  Fake_obj::reset();
  Initial_kobjects::reset_for_test();
  Irq_chip_soft::construct_global();
  Capture_console con;
  set_console_output(&con);
  alignas(Vlog) unsigned char storage[sizeof(Vlog)];
  Vlog *log = new (storage) Vlog();
  Test_irq irq;
  named = &irq;
  Kernel_icu_env::caller_irq = caller_irq;

  qb_utcb_t u = {};
  auto bind = [&](Mword op) {
    u.mr[0] = op;
    u.mr[1] = 0;
    u.mr[2] = 0x8;
    u.mr[3] = qb_fpage_obj(qb_cap_sel(9), 0, QB_CAP_RIGHTS_ALL).raw;
    return log->handle_op(QB_CAP_RIGHTS_WS, qb_msg_tag(QB_PROTO_ICU, 2, 1, 0), &u, &u, true).raw;
  };

  receive_on = true;
  EXPECT_EQ(bind(Vlog::Op_bind), 0u);
  ASSERT_NE(ring_irq_slot, nullptr);
  EXPECT_EQ(*ring_irq_slot, &irq);
  EXPECT_TRUE(con.text.empty());

  EXPECT_EQ(bind(Vlog::Op_unbind), 0u);
  EXPECT_EQ(*ring_irq_slot, nullptr);

  receive_on = false;
  EXPECT_EQ(bind(Vlog::Op_bind), 0u);
  EXPECT_NE(con.text.find("Warning: Without -esc / -serial_esc, Vlog will not generate input events!"),
            std::string::npos);

  Kernel_icu_env::caller_irq = nullptr;
  set_console_output(nullptr);
  log->~Vlog();
}

} // namespace
