#pragma once
// True when the kernel's command line holds the word "test=<name>".
bool test_selected(char const *name);
