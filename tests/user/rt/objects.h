#pragma once
// Kernel-object operations the test programs use: creation through a factory, thread
// control and ex_regs, and the task's map, unmap and capability test. Each answers
// Rt::result_code: the reply label, or -(2000 + IPC error code).
#include "sys.h"

namespace Rt {

// Creations; slot is the selector of the free slot that receives the new capability.
int create_thread(Mword factory, Mword slot);
// A gate with label (bits 0-1 clear) bound to thread, or unbound when thread is
// QB_INVALID_CAP.
int create_gate(Mword factory, Mword slot, Mword thread, Mword label);
// A task whose UTCB area is utcb_area (a memory flexpage), or none for a raw 0.
int create_task(Mword factory, Mword slot, qb_fpage_t utcb_area);
// A child factory that may charge at most limit bytes.
int create_factory(Mword factory, Mword slot, Mword limit);
// An IRQ sender, attached to no thread yet.
int create_irq_sender(Mword factory, Mword slot);
// Attaches the IRQ sender irq to thread: its messages arrive with label.
int irq_attach(Mword irq, Mword thread, Mword label);

// Control: pager and exception handler (QB_INVALID_CAP keeps the current one), and
// the binding to task with the UTCB at utcb_addr (task QB_INVALID_CAP: no binding).
int thread_control(Mword thread, Mword pager, Mword exc_handler, Mword task, Mword utcb_addr);
// Ex_regs: new ip and sp (~0 keeps them), flags in word 0 bits 16-31.
int thread_ex_regs(Mword thread, Mword ip, Mword sp, Mword flags = 0);
// Creates a thread, binds it to task with the UTCB at utcb_addr, and starts it at
// entry with the stack top sp.
int start_thread(Mword factory, Mword slot, Mword task, Mword utcb_addr, Mword pager,
                 Mword exc_handler, void (*entry)(), void *sp);

// Task Map: the flexpage fp of src_task into dst_task at send_base (a map-item control
// word: address or slot in bits 12-31, QB_MAP_ITEM_GRANT to move instead of copy).
int task_map(Mword dst_task, Mword src_task, qb_fpage_t fp, Mword send_base);
// Task Unmap of fp with the mask bits (bit 31 the task's own mapping too, bit 30 delete).
int task_unmap(Mword task, qb_fpage_t fp, Mword mask);
// Add_ku_mem: the memory flexpage fp of kernel-user memory (UTCBs) into task.
int task_add_ku_mem(Mword task, qb_fpage_t fp);
// Cap_info: 1 when sel names a capability in task, 0 when not.
int task_cap_valid(Mword task, Mword sel);

// vCPUs: Vcpu_control (flags 0x10000 extended) with the state at user address
// state; Vcpu_resume of the calling thread, which returns only when refused; the
// notification IRQ of a vCPU.
int thread_vcpu_control(Mword thread, Mword flags, Mword state);
int thread_vcpu_resume(Mword thread);
// The same, mapping fp of the caller's task into the vCPU's user task at send_base.
int thread_vcpu_resume_mapping(Mword thread, qb_fpage_t fp, Mword send_base);
int thread_virq_notify(Mword thread, Mword irq);
// An IRQ sender attached to the vCPU thread as its virtual interrupt (label bits
// 0-9 the interrupt, 24-28 the priority); detach; a software trigger.
int irq_attach_vcpu(Mword irq, Mword thread, Mword label);
int irq_detach(Mword irq);
int irq_trigger(Mword irq);
// The virtual GIC CPU interface mapped at fp.
int task_vgicc_map(Mword task, qb_fpage_t fp);

} // namespace Rt
