// The four lists in which the console services register their own start and end steps.
#pragma once

#include <array>
#include <functional>
#include <vector>

namespace clacker::frame {

enum class ActionList { start, close, terminate, reset };

using Action = std::function<void()>;

class ActionLists {
 public:
  void register_action(ActionList list, Action action);
  // Runs the list's actions in the order they were registered.
  void run(ActionList list) const;

 private:
  std::array<std::vector<Action>, 4> lists_;
};

}  // namespace clacker::frame
