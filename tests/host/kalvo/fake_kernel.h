#pragma once
// A kernel behind qb_invoke for host tests: every invocation is recorded with the
// message words it carried; a test may script the answer. The invalid-selector
// receive of sleeping for good and the exception a dying program raises on itself
// end the test's call with Fake_kernel::Stopped. Server waits (open waits and
// reply-and-waits) take the next scripted request; with none left the call ends with
// Stopped as well. A wait with an absolute timeout that meets a scripted timeout
// moves the clock to that time and answers the receive timeout.
#include <deque>
#include <functional>
#include <string>
#include <vector>
#include "sys/basic_ostream.h"
#include "sys/invoke.h"

struct Fake_kernel
{
  struct Call
  {
    qb_msg_tag_t tag;
    qb_cap_sel_t sel;
    qb_timeout_t to;
    qb_umword_t label;
    std::vector<qb_umword_t> mr;   // the untyped words and item words sent
    qb_umword_t br0;

    int proto() const { return qb_msg_tag_label(tag); }
    // The text of a console-protocol write.
    std::string text() const
    { return std::string(reinterpret_cast<char const *>(&mr.at(2)), mr.at(1)); }
  };

  struct Stopped
  {
    std::string why;
  };

  // The answer to a call; by default label 0, nothing else.
  // A request arriving at a server wait, or (timeout) its absolute timeout passing.
  struct Request
  {
    qb_msg_tag_t tag;
    qb_umword_t label;
    std::vector<qb_umword_t> words;
    bool timeout = false;
  };

  static std::function<qb_msg_tag_t(Call const &, qb_utcb_t *)> answer;
  static std::vector<Call> calls;
  static qb_utcb_t utcb;                 // the first thread's
  static qb_utcb_t *current;             // the running thread's UTCB
  static std::deque<Request> requests;
  static qb_uint64_t now_us;             // the kernel info page's clock

  static void reset();
  static void push_request(int proto, qb_umword_t label, std::vector<qb_umword_t> words);
  static void push_timeout();
  // The calls whose selector (with operation bits) is sel_ops.
  static std::vector<Call> calls_with(qb_cap_sel_t sel_ops);
  // The calls to sel (operation bits ignored).
  static std::vector<Call> calls_to(qb_cap_sel_t sel);
  // All console text written to the kernel log.
  static std::string log_text();
};

// A stream backend that keeps what it is given.
struct Capture : Qb::Basic_ostream::Backend
{
  std::string text;
  void write(char const *s, unsigned long n) override { text.append(s, n); }
};
