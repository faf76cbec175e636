#pragma once
// Key codes the filter console makes of a terminal's escape sequences. They start
// above 255 so that they never collide with a plain byte.

enum Key_code : int
{
  Key_esc          = 257,   // a lone ESC
  Key_delete       = 430,
  Key_insert       = 432,
  Key_end          = 433,
  Key_cursor_down  = 434,
  Key_page_down    = 435,
  Key_cursor_left  = 436,
  Key_cursor_right = 438,
  Key_home         = 439,
  Key_cursor_up    = 440,
  Key_page_up      = 441,
  Key_f1           = 448,
};
