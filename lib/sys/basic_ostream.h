#pragma once
// A small output stream for programs without a C library: strings, characters and
// numbers in base 10 or 16 (no width, fill or prefix), all handed to one backend.

namespace Qb {

class Basic_ostream
{
public:
  class Backend
  {
  public:
    virtual ~Backend() = default;
    virtual void write(char const *text, unsigned long len) = 0;
  };

  // A base manipulator: `out << hex << 255` prints "ff".
  struct Base_manip
  {
    unsigned base;
  };

  constexpr explicit Basic_ostream(Backend *backend = nullptr) : _backend(backend) {}

  void set_backend(Backend *b) { _backend = b; }
  // Bases outside 2-16 have no digits here: ignored.
  void set_base(Base_manip m) { if (m.base >= 2 && m.base <= 16) _base = m.base; }
  unsigned base() const { return _base; }

  void write(char const *text, unsigned long len)
  {
    if (_backend && len)
      _backend->write(text, len);
  }

  void put_signed(long long v);
  void put_unsigned(unsigned long long v);

  enum : unsigned { Max_digits = 30 };
  // The digits of v in base (2-16), at most Max_digits of them, lowest first computed;
  // width (cut to Max_digits): 0 or the digit count writes the digits, more pads with
  // fill on the left, less writes only the lowest width digits.
  static void put_number(Backend *b, unsigned long long v, unsigned base, unsigned width, char fill);
  void put_number(unsigned long long v, unsigned base, unsigned width, char fill)
  { put_number(_backend, v, base, width, fill); }

private:
  Backend *_backend;
  unsigned _base = 10;
};

inline constexpr Basic_ostream::Base_manip hex{ 16 };
inline constexpr Basic_ostream::Base_manip dec{ 10 };

Basic_ostream &operator<<(Basic_ostream &s, char const *text);   // null: "(NULL)"
Basic_ostream &operator<<(Basic_ostream &s, char c);

inline Basic_ostream &operator<<(Basic_ostream &s, Basic_ostream::Base_manip m)
{ s.set_base(m); return s; }

inline Basic_ostream &operator<<(Basic_ostream &s, long long v) { s.put_signed(v); return s; }
inline Basic_ostream &operator<<(Basic_ostream &s, long v) { s.put_signed(v); return s; }
inline Basic_ostream &operator<<(Basic_ostream &s, int v) { s.put_signed(v); return s; }
inline Basic_ostream &operator<<(Basic_ostream &s, unsigned long long v) { s.put_unsigned(v); return s; }
inline Basic_ostream &operator<<(Basic_ostream &s, unsigned long v) { s.put_unsigned(v); return s; }
inline Basic_ostream &operator<<(Basic_ostream &s, unsigned v) { s.put_unsigned(v); return s; }

} // namespace Qb
