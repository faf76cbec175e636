#pragma once
// The shutdown hook: asks whether to reboot or to enter the kernel debugger.
[[noreturn]] void exit_question();
