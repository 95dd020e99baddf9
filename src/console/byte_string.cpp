#include "console/byte_string.hpp"

namespace clacker::console {

ByteString::ByteString(std::string_view bytes) : bytes_(bytes) {}

}  // namespace clacker::console
