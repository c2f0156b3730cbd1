/*
 * Supplies the prefixed version text and a hashing entry point that delegates to the platform's
 * Crypto.
 */
#include "modules/helpers/Helpers.h"

#include "platform/foundation/Crypto.h"

namespace vardenix::modules::helpers {

std::string getApplicationVersion()
{
    return std::string("SDK-") + applicationVersion;
}

std::string hashFunction(std::string_view input)
{
    return platform::Crypto::sha256Hex(input);
}

}  // namespace vardenix::modules::helpers
