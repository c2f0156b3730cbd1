// Any text as a TC string: it decodes, or fails with the decoder's error.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Context.h"
#include "services/iabtcf/core/TCString.h"
#include "services/iabtcf/core/errors/Errors.h"

using namespace vardenix;
using services::iabtcf::core::TCString;
namespace errors = services::iabtcf::core::errors;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietConsole();
    static const auto context = std::make_shared<platform::Context>();
    try {
        TCString::decode(fuzz::asText(data, size), *context);
    } catch (const errors::DecodingError&) {
    } catch (const errors::TCModelError&) {
    }
    return 0;
}
