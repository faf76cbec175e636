#pragma once
// Positions of the start-up functions in the constructor table (see init_calls.h).
// Keep this the one place that shows the order of the kernel's initialisation.

// Early range (run inside Startup::stage2): per-CPU set-up of the boot CPU.
#define INIT_PRIO_EARLY_TEMP_MAP      1005   // after kernel memory, before any user of it
#define INIT_PRIO_EARLY_CPU           1010
#define INIT_PRIO_EARLY_RCU           1020
#define INIT_PRIO_EARLY_MEM_SPACE     1030
#define INIT_PRIO_EARLY_TIMEOUTS      1040
#define INIT_PRIO_EARLY_READY_QUEUE   1100
#define INIT_PRIO_EARLY_IPI           1110
#define INIT_PRIO_EARLY_DEBUGGER      1120

// Late entry (run for CPU 0 in Kernel_thread::init_boot_cpu).
#define INIT_PRIO_LATE_VCPU_IRQS      2000

// Main range (run from the C entry, before kernel_main).
#define INIT_PRIO_KOBJECT_DEBUG_LIST  3200
#define INIT_PRIO_KMEM_IMAGE_REGION   3210
#define INIT_PRIO_KERNEL_UART_OBJECT  3220
#define INIT_PRIO_DEBUGGER            3230
#define INIT_PRIO_RCU                 3240
#define INIT_PRIO_SOFT_IRQ_CHIP       3250
#define INIT_PRIO_KERNEL_CONSOLE      3260   // kernel console, then Kernel_uart::init(0)
#define INIT_PRIO_STAGE1              3270
#define INIT_PRIO_ROOT_FACTORY        3280
#define INIT_PRIO_STAGE2              3290
#define INIT_PRIO_TICK_BINDING        3295
#define INIT_PRIO_IPI_IRQS            3296   // after stage 2 built the interrupt manager
#define INIT_PRIO_PERF_COUNTERS       3300
#define INIT_PRIO_DEBUGGER_MODULES    3400
#define INIT_PRIO_SLAB_CACHES         3730
#define INIT_PRIO_KERNEL_LOG          3760
#define INIT_PRIO_SLAB_REAPER         3790
#define INIT_PRIO_FACTORY_FUNCTIONS   3800
#define INIT_PRIO_FPU_STATE_SLAB      3850
#define INIT_PRIO_SYSCALL_PAGE        3950   // kernel user pages, before tasks exist
#define INIT_PRIO_INITIAL_OBJECTS     3970
#define INIT_PRIO_SERIAL_ESC          3980
#define INIT_PRIO_VGIC                3990   // after stage 2 built the GIC
#define INIT_PRIO_VGIC_TASK           3995   // tasks may map the virtual CPU interface
