list(APPEND KERNEL_SOURCES
  uart_imx.cc
  uart_console.cc
  pm_object.cc
  kernel_uart.cc
  kernel_uart_irq.cc
  serial_esc.cc
  console_init.cc)
