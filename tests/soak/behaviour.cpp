/*
 * Turns a peer behaviour into the short text that fault messages print; a value that matches no
 * enumerator falls out of the switch and gives "?".
 */
#include "tests/soak/behaviour.h"

namespace soak {

std::string_view nameOf(Behaviour behaviour) {
  switch (behaviour) {
    case Behaviour::echo:
      return "echo";
    case Behaviour::stream:
      return "stream";
    case Behaviour::stall:
      return "stall";
    case Behaviour::halfClose:
      return "half-close";
    case Behaviour::reset:
      return "reset";
    case Behaviour::endUnread:
      return "end-unread";
    case Behaviour::refuse:
      return "refuse";
    case Behaviour::neverAccept:
      return "never-accept";
  }
  return "?";
}

}  // namespace soak
