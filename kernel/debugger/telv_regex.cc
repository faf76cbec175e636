#include "debugger/telv_regex.h"
#include "platform/libc/kstring.h"

struct Telv_regex::Node
{
  enum Kind : uint8_t { Char, Any, Set, Bol, Eol, Wbeg, Wend, Cat, Alt, Repeat, Empty };
  uint8_t kind;
  uint8_t ch;
  uint16_t min, max;      // Repeat; max 0xffff = unbounded (up to 255 in effect)
  Node *a, *b;            // Cat/Alt: a then b; Repeat: a
};

namespace {

enum Op : uint8_t { Op_char, Op_any, Op_set, Op_bol, Op_eol, Op_wbeg, Op_wend, Op_split, Op_jmp,
                    Op_match };

// The static nodes of one compile: parsing needs no heap.
alignas(8) unsigned char node_pool[Telv_regex::Max_nodes * 16];

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool word_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

Telv_regex::Node *Telv_regex::node(uint8_t kind)
{
  static_assert(sizeof(Node) <= 16);
  if (_nnodes >= Max_nodes)
    return nullptr;
  Node *n = reinterpret_cast<Node *>(node_pool) + _nnodes++;
  *n = Node{ kind, 0, 1, 1, nullptr, nullptr };
  return n;
}

Telv_regex::Node *Telv_regex::parse_alt(char const *&p, unsigned depth)
{
  Node *left = parse_seq(p, depth);
  while (left && *p == '|')
    {
      ++p;
      Node *right = parse_seq(p, depth);
      Node *n = right ? node(Node::Alt) : nullptr;
      if (!n)
        return nullptr;
      n->a = left;
      n->b = right;
      left = n;
    }
  return left;
}

Telv_regex::Node *Telv_regex::parse_seq(char const *&p, unsigned depth)
{
  Node *seq = node(Node::Empty);
  while (seq && *p && *p != '|' && *p != ')')
    {
      Node *atom = parse_atom(p, depth);
      if (!atom)
        return nullptr;
      // Quantifiers.
      unsigned min = 1, max = 1;
      if (*p == '*') { min = 0; max = Max_repeat; ++p; }
      else if (*p == '+') { min = 1; max = Max_repeat; ++p; }
      else if (*p == '?') { min = 0; max = 1; ++p; }
      else if (*p == '{')
        {
          ++p;
          if (*p < '0' || *p > '9')
            return nullptr;
          min = 0;
          while (*p >= '0' && *p <= '9' && min <= Max_repeat)
            min = min * 10 + unsigned(*p++ - '0');
          max = min;
          if (*p == ',')
            {
              ++p;
              if (*p >= '0' && *p <= '9')
                {
                  max = 0;
                  while (*p >= '0' && *p <= '9' && max <= Max_repeat)
                    max = max * 10 + unsigned(*p++ - '0');
                }
              else
                max = Max_repeat;
            }
          if (*p != '}' || min > Max_repeat || max > Max_repeat || min > max)
            return nullptr;
          ++p;
        }
      if (min != 1 || max != 1)
        {
          Node *r = node(Node::Repeat);
          if (!r)
            return nullptr;
          r->a = atom;
          r->min = uint16_t(min);
          r->max = uint16_t(max);
          atom = r;
        }
      Node *c = node(Node::Cat);
      if (!c)
        return nullptr;
      c->a = seq;
      c->b = atom;
      seq = c;
    }
  return seq;
}

Telv_regex::Node *Telv_regex::parse_atom(char const *&p, unsigned depth)
{
  char c = *p++;
  switch (c)
    {
    case '(':
      {
        if (depth > 32)
          return nullptr;
        Node *inner = parse_alt(p, depth + 1);
        if (!inner || *p != ')')
          return nullptr;
        ++p;
        return inner;
      }
    case ')':
    case '*': case '+': case '?': case '{':
      return nullptr;
    case '.':
      return node(Node::Any);
    case '^':
      return node(Node::Bol);
    case '$':
      return node(Node::Eol);
    case '[':
      {
        if (_nsets >= Max_sets)
          return nullptr;
        uint8_t *set = _sets[_nsets];
        memset(set, 0, 32);
        bool negate = *p == '^';
        if (negate)
          ++p;
        bool first = true;
        while (*p && (*p != ']' || first))
          {
            unsigned lo = static_cast<unsigned char>(*p++), hi = lo;
            if (*p == '-' && p[1] && p[1] != ']')
              {
                hi = static_cast<unsigned char>(p[1]);
                p += 2;
              }
            else if (*p == '-' && !p[1])
              return nullptr;
            for (unsigned k = lo; k <= hi; ++k)
              {
                char ch = (_flags & Icase) ? fold(char(k)) : char(k);
                set[static_cast<unsigned char>(ch) >> 3] |= uint8_t(1u << (ch & 7));
              }
            first = false;
          }
        if (*p != ']')
          return nullptr;
        ++p;
        if (negate)
          for (unsigned k = 0; k < 32; ++k)
            set[k] = uint8_t(~set[k]);
        Node *n = node(Node::Set);
        if (n)
          n->ch = uint8_t(_nsets++);
        return n;
      }
    case '\\':
      {
        char e = *p;
        if (!e)
          return nullptr;
        ++p;
        if (e == '<')
          return node(Node::Wbeg);
        if (e == '>')
          return node(Node::Wend);
        c = e;
        [[fallthrough]];
      }
    default:
      {
        if (!c)
          return nullptr;
        Node *n = node(Node::Char);
        if (n)
          n->ch = uint8_t((_flags & Icase) ? fold(c) : c);
        return n;
      }
    }
}

bool Telv_regex::put(Insn i)
{
  if (_code_len >= Max_code)
    return false;
  _code[_code_len++] = i;
  return true;
}

bool Telv_regex::emit(Node const *n)
{
  switch (n->kind)
    {
    case Node::Empty: return true;
    case Node::Char: return put({ Op_char, n->ch, 0, 0 });
    case Node::Any: return put({ Op_any, 0, 0, 0 });
    case Node::Set: return put({ Op_set, n->ch, 0, 0 });
    case Node::Bol: return put({ Op_bol, 0, 0, 0 });
    case Node::Eol: return put({ Op_eol, 0, 0, 0 });
    case Node::Wbeg: return put({ Op_wbeg, 0, 0, 0 });
    case Node::Wend: return put({ Op_wend, 0, 0, 0 });
    case Node::Cat: return emit(n->a) && emit(n->b);
    case Node::Alt:
      {
        unsigned split = _code_len;
        if (!put({ Op_split, 0, uint16_t(split + 1), 0 }) || !emit(n->a))
          return false;
        unsigned jmp = _code_len;
        if (!put({ Op_jmp, 0, 0, 0 }))
          return false;
        _code[split].y = uint16_t(_code_len);
        if (!emit(n->b))
          return false;
        _code[jmp].x = uint16_t(_code_len);
        return true;
      }
    case Node::Repeat:
      {
        for (unsigned i = 0; i < n->min; ++i)
          if (!emit(n->a))
            return false;
        if (n->max == Max_repeat && n->min < Max_repeat && n->max - n->min > 1)
          {
            // Unbounded in effect: a loop (the state set stops empty iterations).
            unsigned loop = _code_len;
            if (!put({ Op_split, 0, uint16_t(loop + 1), 0 }) || !emit(n->a)
                || !put({ Op_jmp, 0, uint16_t(loop), 0 }))
              return false;
            _code[loop].y = uint16_t(_code_len);
            return true;
          }
        unsigned patches[Max_repeat];
        unsigned np = 0;
        for (unsigned i = n->min; i < n->max; ++i)
          {
            patches[np++] = _code_len;
            if (!put({ Op_split, 0, uint16_t(_code_len + 1), 0 }) || !emit(n->a))
              return false;
          }
        for (unsigned i = 0; i < np; ++i)
          _code[patches[i]].y = uint16_t(_code_len);
        return true;
      }
    }
  return false;
}

bool Telv_regex::start(char const *text, unsigned flags)
{
  finish();
  _flags = flags;
  _nsets = _nnodes = 0;
  _empty = !text || !*text;
  if (_empty)
    return true;
  char const *p = text;
  Node *root = parse_alt(p, 0);
  if (!root || *p || !emit(root) || !put({ Op_match, 0, 0, 0 }))
    {
      _code_len = 0;
      return false;
    }
  _compiled = true;
  return true;
}

namespace {

// The budget of one search: a bit per (instruction, position) and a stack of states.
enum : unsigned { Visit_bits = 1u << 18, Stack_entries = 4096 };
uint32_t visited[Visit_bits / 32];
struct State { uint16_t pc, sp; };
State stack[Stack_entries];

} // namespace

bool Telv_regex::find(char const *s, unsigned *begin, unsigned *end) const
{
  _exhausted = false;
  if (!_compiled)
    return false;
  unsigned len = unsigned(strnlen(s, Max_subject + 1));
  if (len > Max_subject || _code_len * (len + 1) > Visit_bits)
    {
      _exhausted = true;
      return false;
    }
  memset(visited, 0, ((_code_len * (len + 1) + 31) / 32) * 4);
  bool icase = _flags & Icase, no_nl = _flags & No_newline;
  for (unsigned start = 0; start <= len; ++start)
    {
      unsigned top = 0;
      stack[top++] = { 0, uint16_t(start) };
      while (top)
        {
          State st = stack[--top];
          unsigned pc = st.pc, sp = st.sp;
          for (;;)
            {
              unsigned bit = pc * (len + 1) + sp;
              if (visited[bit / 32] & (1u << (bit % 32)))
                break;
              visited[bit / 32] |= 1u << (bit % 32);
              Insn const &i = _code[pc];
              char c = sp < len ? s[sp] : 0;
              bool ok = true;
              switch (i.op)
                {
                case Op_char: ok = sp < len && (icase ? fold(c) : c) == char(i.arg); ++sp; break;
                case Op_any: ok = sp < len && !(no_nl && c == '\n'); ++sp; break;
                case Op_set:
                  {
                    unsigned char u = static_cast<unsigned char>(icase ? fold(c) : c);
                    ok = sp < len && (_sets[i.arg][u >> 3] & (1u << (u & 7))) && !(no_nl && c == '\n');
                    ++sp;
                    break;
                  }
                case Op_bol: ok = sp == 0; break;
                case Op_eol: ok = sp == len || c == '\n'; break;
                case Op_wbeg: ok = (sp == 0 || !word_char(s[sp - 1])) && sp < len && word_char(c); break;
                case Op_wend: ok = sp > 0 && word_char(s[sp - 1]) && (sp == len || !word_char(c)); break;
                case Op_split:
                  if (top == Stack_entries)
                    {
                      _exhausted = true;
                      return false;
                    }
                  stack[top++] = { i.y, uint16_t(sp) };
                  pc = i.x;
                  continue;
                case Op_jmp: pc = i.x; continue;
                case Op_match:
                  if (begin)
                    *begin = start;
                  if (end)
                    *end = sp;
                  return true;
                }
              if (!ok)
                break;
              ++pc;
            }
        }
    }
  return false;
}
