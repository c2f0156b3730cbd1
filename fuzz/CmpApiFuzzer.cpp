// The CMP API driven by a script of random calls. The input is read line by
// line; the first byte of a line picks the action, the rest are its
// arguments separated by blanks:
//   u<flags> <tc string>      CmpApi::update (flags: bit 0 UI visible, bit 1
//                             gdprApplies given, bit 2 its value, bit 3 no string)
//   c<name> <version> <param> CallResponder::apiCall; name "-" is none; a param
//                             is "n" (none), "t"/"f", an integer, "[1,2]" (a
//                             list of integers) or any other text
//   e<name> <version> <param> the same with a callback that calls the API
//                             again from inside ("removeEventListener" of 0..3)
//   p  purgeQueuedCalls   d  disable   r  reset the model
//   g  attach the vendor list to the model's TC model
//   n<cmpId> <cmpVersion>     a new CmpApi (service-specific when cmpId is odd)
//   x<name>                   a responder with a custom command of that name
// Whatever the calls raise is the API's answer to host code; nothing may
// crash, hang or answer through a callback that is gone.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "services/iabtcf/cmpApi/CallResponder.h"
#include "services/iabtcf/cmpApi/CmpApi.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCModel.h"

using namespace vardenix;
using namespace vardenix::services::iabtcf::cmpApi;
using services::iabtcf::core::GVL;
namespace gvl = services::iabtcf::core::model::gvl;

namespace {

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> found;
    while (!line.empty()) {
        const std::size_t blank = line.find(' ');
        if (blank != 0) found.push_back(line.substr(0, blank));
        if (blank == std::string_view::npos) break;
        line.remove_prefix(blank + 1);
    }
    return found;
}

std::int64_t number(std::string_view text, bool* ok = nullptr)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool whole = error == std::errc() && end == text.data() + text.size();
    if (ok) *ok = whole;
    return whole ? value : 0;
}

Value parameter(std::string_view text)
{
    if (text == "n") return Value();
    if (text == "t") return Value(true);
    if (text == "f") return Value(false);
    bool whole = false;
    const std::int64_t value = number(text, &whole);
    if (whole) return Value(value);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        Values list;
        std::string_view inner = text.substr(1, text.size() - 2);
        while (!inner.empty()) {
            const std::size_t comma = inner.find(',');
            list.push_back(parameter(inner.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            inner.remove_prefix(comma + 1);
        }
        return Value(std::move(list));
    }
    return Value(std::string(text));
}

std::shared_ptr<GVL> vendorList(const std::shared_ptr<platform::Context>& context)
{
    auto vendors = std::make_shared<gvl::IdMap<gvl::Vendor>>();
    for (std::int32_t id : {1, 2, 8, 300}) {
        gvl::Vendor vendor;
        vendor.id = id;
        vendor.name = "Vendor";
        vendor.purposes = {1, 2};
        vendor.legIntPurposes = {3};
        vendors->put(id, vendor);
    }
    auto purposes = std::make_shared<gvl::IdMap<gvl::Purpose>>();
    for (std::int32_t id = 1; id <= 4; ++id) purposes->put(id, gvl::Purpose{"", "", id, "Purpose"});
    return std::make_shared<GVL>(
        context, std::shared_ptr<const gvl::VendorList>(std::make_shared<gvl::VendorList>(
                     std::string("2024-01-01T00:00:00Z"), 2, 48, 4, vendors, purposes,
                     std::make_shared<gvl::IdMap<gvl::Feature>>(), std::make_shared<gvl::IdMap<gvl::Feature>>(),
                     std::make_shared<gvl::IdMap<gvl::Purpose>>(), std::make_shared<gvl::IdMap<gvl::Stack>>())));
}

// A callback that looks at everything it is given.
void look(const Values& values)
{
    for (const Value& value : values) {
        if (const auto* list = value.getIf<Values>()) look(*list);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietConsole();
    const auto& context = fuzz::offlineContext();
    static const std::shared_ptr<GVL> list = vendorList(context);
    CmpApiModel::reset(*context);

    // On the heap: GCC 12 misreads an optional's in-place API as unset.
    std::unique_ptr<CmpApi> api;
    try {
        api = std::make_unique<CmpApi>(context, 10, 1);
    } catch (const std::exception&) {
        fuzz::fail("valid ids refused");
    }
    auto responder = std::make_shared<CallResponder>(context);

    fuzz::InputReader input(data, size);
    for (int step = 0; step < 64 && !input.empty(); ++step) {
        const std::string_view line = input.until('\n');
        if (line.empty()) continue;
        const char action = line.front();
        const std::vector<std::string_view> args = words(line.substr(1));
        auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string_view(); };
        try {
            switch (action) {
            case 'u': {
                const std::int64_t flags = number(arg(0));
                std::optional<std::string> string;
                if (!(flags & 8)) string = std::string(arg(1));
                std::optional<bool> gdprApplies;
                if (flags & 2) gdprApplies = (flags & 4) != 0;
                if (api) api->update(string, (flags & 1) != 0, gdprApplies);
                break;
            }
            case 'c':
            case 'e': {
                std::optional<std::string> name;
                if (arg(0) != "-") name = std::string(arg(0));
                const auto version = static_cast<std::int32_t>(number(arg(1)));
                Values params;
                for (std::size_t i = 2; i < args.size(); ++i) params.push_back(parameter(args[i]));
                Callback callback = look;
                if (action == 'e') {
                    std::weak_ptr<CallResponder> weak = responder;
                    const auto id = static_cast<std::int64_t>(step % 4);
                    callback = [weak, id](const Values& values) {
                        look(values);
                        if (auto again = weak.lock()) {
                            try {
                                again->apiCall(std::string("removeEventListener"), 2, look, {Value(id)});
                            } catch (const std::exception&) {
                            }
                        }
                    };
                }
                responder->apiCall(name, version, std::move(callback), std::move(params));
                break;
            }
            case 'p': responder->purgeQueuedCalls(); break;
            case 'd':
                if (api) api->disable();
                break;
            case 'r': CmpApiModel::reset(*context); break;
            case 'g':
                if (auto& model = CmpApiModel::of(*context).tcModel) model->setGvl(list);
                break;
            case 'n': {
                const auto cmpId = static_cast<std::int32_t>(number(arg(0)));
                const auto cmpVersion = static_cast<std::int32_t>(number(arg(1)));
                api.reset();  // the API that is replaced goes first
                api = std::make_unique<CmpApi>(context, cmpId, cmpVersion, (cmpId & 1) != 0);
                break;
            }
            case 'x': {
                CustomCommands custom;
                custom.commands.emplace(std::string(arg(0)), look);
                responder = std::make_shared<CallResponder>(context, custom);
                break;
            }
            default: break;
            }
        } catch (const std::exception&) {
            // The API's answer to a call it refuses.
        }
        context->queue().runUntilIdle();
    }
    return 0;
}
