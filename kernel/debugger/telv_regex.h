#pragma once
// Regular expressions of the debugger's searches and filters: alternation, sets,
// groups, ^ $ \< \>, * + ? {m} {m,} {m,n} (at most 255 repetitions), greedy.
// Matching runs on a fixed budget of static memory: every (instruction, position)
// state is tried at most once, so nested repetitions cannot blow up, and a subject
// that would need more than the budget fails cleanly instead of matching.
#include "platform/types.h"

class Telv_regex
{
public:
  enum Flags : unsigned { Icase = 2, No_newline = 8 };
  enum : unsigned { Max_code = 1024, Max_sets = 16, Max_nodes = 256, Max_subject = 1024,
                    Max_repeat = 255 };

  // True when text is empty (no expression) or compiled.
  bool start(char const *text, unsigned flags = 0);
  // True when a compiled expression matches somewhere in subject.
  bool find(char const *subject, unsigned *begin = nullptr, unsigned *end = nullptr) const;
  void finish() { _compiled = false; _code_len = 0; }
  bool compiled() const { return _compiled; }
  // Whether the last find ran out of its budget.
  bool exhausted() const { return _exhausted; }

  struct Insn { uint8_t op; uint8_t arg; uint16_t x, y; };

private:
  struct Node;
  Node *parse_alt(char const *&p, unsigned depth);
  Node *parse_seq(char const *&p, unsigned depth);
  Node *parse_atom(char const *&p, unsigned depth);
  Node *node(uint8_t kind);
  bool emit(Node const *n);
  bool put(Insn i);

  Insn _code[Max_code] = {};
  unsigned _code_len = 0;
  uint8_t _sets[Max_sets][32] = {};
  unsigned _nsets = 0, _nnodes = 0;
  unsigned _flags = 0;
  bool _compiled = false, _empty = true;
  mutable bool _exhausted = false;
};
