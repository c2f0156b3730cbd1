// Any text as the backend's consents history answer: the reader that reads
// a slice of rows at a time accepts and refuses what the whole-answer reader
// does, and answers the same rows, oldest first.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "modules/records/JsonReader.h"
#include "services/api/ApiJson.h"
#include "services/api/UserConsentResponse.h"

using namespace vardenix;
using services::api::ApiJson;
using services::api::UserConsentResponse;
using Rows = std::vector<UserConsentResponse>;

namespace {

template <class Read>
std::optional<Rows> attempt(Read read)
{
    try {
        return read();
    } catch (const modules::records::JsonReadError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietConsole();
    const std::string_view text = fuzz::asText(data, size);
    const auto whole = attempt([&] { return ApiJson::read<Rows>(text); });
    const auto sliced = attempt([&] { return ApiJson::readHistoryOldestFirst(text); });
    if (whole.has_value() != sliced.has_value()) fuzz::fail("the sliced reader accepts what the whole one refuses");
    if (whole && !std::equal(whole->rbegin(), whole->rend(), sliced->begin(), sliced->end())) {
        fuzz::fail("the sliced reader answers other rows");
    }
    return 0;
}
