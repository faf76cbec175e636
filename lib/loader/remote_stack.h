#pragma once
// The stack of a program being launched, built in a window of the loading program's
// own address space onto the stack dataspace: pushes go downwards from the stack top
// and make the pages they reach present first.
#include "qb/types.h"

namespace Ldr {

class Stack
{
public:
  // Copies len bytes below the stack pointer; answers the new stack pointer (local).
  virtual char *push(void const *bytes, qb_umword_t len) = 0;
  virtual ~Stack() = default;
};

// What a remote stack needs of its dataspace and of the loader's own region map.
class Stack_backing
{
public:
  // Makes the bytes [offset, offset + size) of the stack dataspace present; 0 or a
  // negative error.
  virtual long allocate(qb_umword_t offset, qb_umword_t size) = 0;
  // Removes the window from the loader's address space and drops the dataspace.
  virtual void release(void *window) = 0;

protected:
  ~Stack_backing() = default;
};

class Remote_stack : public Stack
{
public:
  // window: the local address of the stack dataspace of size bytes, which the new task
  // sees at [top - size, top).
  Remote_stack(Stack_backing &backing, char *window, qb_umword_t size, qb_addr_t top)
    : _backing(backing), _window(window), _size(size), _top(top), _local_top(window + size),
      _sp(window + size), _low_page(window + size)
  {}
  ~Remote_stack() override { _backing.release(_window); }
  Remote_stack(Remote_stack const &) = delete;
  Remote_stack &operator=(Remote_stack const &) = delete;

  // Raises -12 when the bytes do not fit into the window (nothing is written), or the
  // error of making the pages present.
  char *push(void const *bytes, qb_umword_t len) override;
  char *push_string(char const *s);
  char *push_word(qb_umword_t w) { return push(&w, sizeof(w)); }
  void align(qb_umword_t to) { _sp = _window + ((qb_umword_t(_sp - _window)) & ~(to - 1)); }

  char *sp() const { return _sp; }
  // The new task's address of a local address in the window.
  qb_addr_t target_addr(char const *local) const
  { return _top - qb_addr_t(_local_top - local); }
  qb_addr_t top() const { return _top; }
  qb_umword_t size() const { return _size; }

private:
  Stack_backing &_backing;
  char *_window;
  qb_umword_t _size;
  qb_addr_t _top;
  char *_local_top;
  char *_sp;
  char *_low_page;      // the lowest page made present so far
};

} // namespace Ldr
