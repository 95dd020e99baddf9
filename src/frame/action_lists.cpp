/*
 * Appends each step to the list its enum value indexes and calls them in turn; a throwing step
 * skips the rest.
 */
#include "frame/action_lists.hpp"

#include <utility>

namespace clacker::frame {

void ActionLists::register_action(ActionList list, Action action) {
  lists_[static_cast<std::size_t>(list)].push_back(std::move(action));
}

void ActionLists::run(ActionList list) const {
  for (const Action& action : lists_[static_cast<std::size_t>(list)]) action();
}

}  // namespace clacker::frame
