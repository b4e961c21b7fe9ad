/*
 * Keeps one handler per message kind in an ordered map whose transparent comparison lets a look-up
 * by view build no string.
 */
#include "revit/message_handlers.hpp"

#include <stdexcept>

namespace vd::revit {

void AddinMessageHandlers::add(std::string_view message_type_id, HandleAddinMessage handle, bool writes_received_line) {
  auto [it, added] =
      handlers_.try_emplace(std::string(message_type_id), AddinMessageHandler{handle, writes_received_line});
  // try_emplace leaves an existing entry untouched, so the first handler stays registered when
  // this throws.
  if (!added) throw std::logic_error("add-in message kind registered twice: " + std::string(message_type_id));
}

const AddinMessageHandler* AddinMessageHandlers::find(std::string_view message_type_id) const {
  auto it = handlers_.find(message_type_id);
  return it == handlers_.end() ? nullptr : &it->second;
}

}  // namespace vd::revit
