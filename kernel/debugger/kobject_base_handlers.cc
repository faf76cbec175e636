#include "debugger/kobject_base_handlers.h"
#include "debugger/kobject_names.h"
#include "debugger/string_buffer.h"
#include "objects/base/kobject_helper.h"
#include "qb/err.h"

bool Telv_base_request_handler::serve_request(Kobject_debug_entry *o, qb_msg_tag_t tag,
                                              qb_utcb_t *in, qb_utcb_t *out, qb_msg_tag_t *reply)
{
  switch (in->mr[0])
    {
    case Op_debug_id:
      out->mr[0] = o->dbg_id();
      *reply = Kobject_invoke::ok(1);
      return true;
    case Op_id_of_address:
      if (qb_msg_tag_words(tag) < 2)
        *reply = Kobject_invoke::error(QB_EMSGTOOSHORT);
      else
        {
          out->mr[0] = Kobject_debug_entry::id_of_address(in->mr[1]);
          *reply = Kobject_invoke::ok(1);
        }
      return true;
    default:
      return false;
    }
}

bool Telv_names_handler::serve_request(Kobject_debug_entry *o, qb_msg_tag_t tag, qb_utcb_t *in,
                                       qb_utcb_t *out, qb_msg_tag_t *reply)
{
  switch (in->mr[0])
    {
    case Op_set_name:
      *reply = Telv_kobject_names::set_request(o, tag, in);
      return true;
    case Op_get_name:
      *reply = Telv_kobject_names::get_request(tag, in, out);
      return true;
    default:
      return false;
    }
}

void Telv_names_handler::print_summary(String_buffer &b, Kobject_debug_entry *o, bool)
{
  if (Telv_kobject_names const *n = Telv_kobject_names::of(o))
    b.printf(" {\033[1m%-.*s\033[m}", int(Telv_kobject_names::Name_size), n->name());
}
