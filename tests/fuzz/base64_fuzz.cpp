// Decoding arbitrary text must never crash or read outside it; what decodes
// must be the canonical encoding of its bytes; encoding any bytes must decode
// back to them.
#include "platform/foundation/base64.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using platform::foundation::base64Decode;
using platform::foundation::base64Encode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto bytes = base64Decode(text)) {
    if (base64Encode(*bytes) != text) std::abort();
  }

  const auto decoded = base64Decode(base64Encode({data, size}));
  if (!decoded || !std::equal(decoded->begin(), decoded->end(), data, data + size)) {
    std::abort();
  }
  return 0;
}
