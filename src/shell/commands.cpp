/*
 * Looks commands up by exact name and keeps their installed bodies in a map keyed by that name.
 */
#include "shell/commands.h"

#include "shell/call.h"

namespace velloran {

const CommandName* find_command(std::string_view name) {
  for (const CommandName& command : kCommandNames) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

CommandAnswer CommandAnswer::reject_text(std::string_view text) { return reject(json_string(text)); }

bool CommandTable::set_body(std::string_view name, CommandBody body) {
  const CommandName* command = find_command(name);
  if (command == nullptr) return false;
  // The key comes from kCommandNames, and installing a second body replaces the first.
  bodies_[std::string(command->name)] = std::move(body);
  return true;
}

const CommandBody* CommandTable::body(std::string_view name) const {
  auto it = bodies_.find(name);
  // An empty function counts as no body, so callers get nullptr for it too.
  return it == bodies_.end() || !it->second ? nullptr : &it->second;
}

}  // namespace velloran
