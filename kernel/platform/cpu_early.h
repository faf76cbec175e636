#pragma once
// The first CPU set-up in hyp mode, done in Startup::stage1 before anything can trap.
namespace Cpu_early {
void init();               // hyp vector base, so that a fault from here on is reported
void set_domain_access();  // DACR = 1
}
