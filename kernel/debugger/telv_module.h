#pragma once
// Command modules of the debugger: objects built at boot (in the start-up order)
// that register themselves in one list, each with a table of commands and an action that runs them.
#include "platform/types.h"

struct Telv_category
{
  char const *name;
  char const *description;
  unsigned order;

  // The fixed categories in ascending order; a name that matches none is "MISC".
  static Telv_category const *find(char const *name);
  static Telv_category const *table();
  static unsigned count();
};

class Telv_module
{
public:
  struct Cmd
  {
    int id;
    char const *short_cmd;   // normally one character; null: long name only
    char const *long_name;   // null: key only
    char const *format;      // argument scanner format
    char const *help;        // "usage\texplanation" lines; null: not listed
    void *args;
  };

  // Results of action.
  enum Result : int { Done = 0, Leave = 1, Done_quiet = 2, More_input = 4, More_input_keep = 5,
                      Aborted = 3 };

  explicit Telv_module(char const *category);
  virtual ~Telv_module();

  // Runs command `id`; may point args and fmt elsewhere (with result 4 or 5) to ask
  // for more input, and set the pending input character.
  virtual int action(int id, void *&args, char const *&fmt, int &next_char) = 0;
  virtual int num_cmds() const = 0;
  virtual Cmd const *cmds() const = 0;

  static Telv_module *first() { return _first; }
  Telv_module *next() const { return _next; }
  Telv_category const *category() const { return _category; }

private:
  Telv_module *_next = nullptr;
  Telv_module **_pprev = nullptr;
  Telv_category const *_category;
  static Telv_module *_first;
};
