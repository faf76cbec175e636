#pragma once
// The options command "J" and the console-buffer command "B", and the consoles they
// work on.
#include "platform/types.h"

class Mux_console;
class Buffer_console;

namespace Telv {

// The kernel's console multiplexer (null in tests that have none).
void set_consoles(Mux_console *mux, Buffer_console *buffer);
Mux_console *consoles();
Buffer_console *buffer_console();

bool set_prompt_color(char letter);
// Screen-size detection through the terminal's cursor-position report; false when
// the terminal did not answer or answered a size out of range (then nothing changes).
bool detect_screen_size();

void init_option_modules();

} // namespace Telv
