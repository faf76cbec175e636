#pragma once
// Failures inside a program travel as exceptions carrying a negative error number
// (the numbers replies carry) and a short text of what was being attempted. The root
// task and the in-task runtime build them without the tracer base
// (QB_NO_EXCEPTION_TRACER).

namespace Qb {

#ifndef QB_NO_EXCEPTION_TRACER
// Room for a call chain; this build records none, so the count stays 0.
class Exception_tracer
{
public:
  enum { Max_entries = 20 };
  Exception_tracer() : _count(0) {}
  int count() const { return _count; }

private:
  void const *_pcs[Max_entries];
  int _count;
};
#endif

class Base_exception
#ifndef QB_NO_EXCEPTION_TRACER
  : public Exception_tracer
#endif
{
public:
  // The text of the failure; may be null (a number without a text).
  virtual char const *str() const noexcept = 0;
  virtual ~Base_exception() noexcept = default;
};

class Runtime_error : public Base_exception
{
public:
  enum { Extra_size = 80 };

  // Keeps err and up to 79 characters of extra (null: empty).
  explicit Runtime_error(long err, char const *extra = nullptr) noexcept;
  char const *str() const noexcept override;
  ~Runtime_error() noexcept override = default;

  long err_no() const noexcept { return _errno; }
  char const *extra_str() const noexcept { return _extra; }

private:
  long _errno;
  char _extra[Extra_size];
};

// The layouts on the 32-bit targets: the table pointer, the tracer (when built), the
// number and the text.
static_assert(sizeof(void *) != 4
#ifndef QB_NO_EXCEPTION_TRACER
              || sizeof(Runtime_error) == 4 + (20 * 4 + 4) + 4 + 80
#else
              || sizeof(Runtime_error) == 4 + 4 + 80
#endif
              , "exception layout");

class Out_of_memory : public Runtime_error
{
public:
  using Runtime_error::Runtime_error;
};

class Element_already_exists : public Runtime_error
{
public:
  using Runtime_error::Runtime_error;
};

class Element_not_found : public Runtime_error
{
public:
  using Runtime_error::Runtime_error;
};

class Bounds_error : public Runtime_error
{
public:
  using Runtime_error::Runtime_error;
};

// Throws the class of err: -2 Element_not_found, -12 Out_of_memory, -17
// Element_already_exists, -34 Bounds_error, any other value Runtime_error.
[[noreturn]] void throw_error(long err, char const *extra = nullptr);

} // namespace Qb
