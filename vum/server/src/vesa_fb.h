#pragma once
// The boot loader's linear framebuffer as a graphics-output object ("vesa" in the root
// name space): one static view and one static buffer, the framebuffer memory as a
// dataspace; no mode changes.
#include "server_object.h"
#include "vbe_info.h"

namespace Vum {

class Name_space;

class Vesa_fb : public Server_object
{
public:
  // Sets the framebuffer up from the VBE blocks (null: none, nothing happens) and
  // enters it into root; failures print their message on the error stream and answer
  // null. The object lives for the whole run.
  static Vesa_fb *create(void const *controller, size_t controller_len, void const *mode, size_t mode_len,
                     Name_space &root);

  explicit Vesa_fb(Vbe_screen const &s) : _screen(s) {}
  ~Vesa_fb() override;

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
  char const *type_name() const override { return "Vesa_fb"; }

  // The framebuffer memory's dataspace (owned) and its capability.
  void set_buffer(Server_object *ds, qb_cap_sel_t cap) { _buffer = ds; _ds = cap; }

private:
  void put_layout(qb_utcb_t *u, unsigned at) const;

  Vbe_screen _screen;
  Server_object *_buffer = nullptr;
  qb_cap_sel_t _ds = QB_INVALID_CAP;
};

} // namespace Vum
