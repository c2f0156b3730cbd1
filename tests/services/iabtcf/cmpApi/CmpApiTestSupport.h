#pragma once

// Shared by the CMP API tests: a fresh context per test, a callback that
// records what it receives, readers of a callback's list, and TC strings laid
// out bit by bit (independently of the encoder under test).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Context.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/cmpApi/Value.h"
#include "services/iabtcf/cmpApi/response/Response.h"

namespace vardenix::services::iabtcf::cmpApi::testing {

// Every list a callback (or custom command) received, in order.
struct Recorder {
    std::shared_ptr<std::vector<Values>> calls = std::make_shared<std::vector<Values>>();

    Callback callback() const
    {
        return [calls = calls](const Values& values) { calls->push_back(values); };
    }
    std::size_t size() const { return calls->size(); }
    const Values& at(std::size_t i) const { return calls->at(i); }
    const Values& last() const { return calls->back(); }
};

inline bool isRefusal(const Values& values)
{
    return values == refusal();
}

// The response of an answer, as a T; null when the answer holds another kind.
template <class T>
std::shared_ptr<T> responseOf(const Values& values)
{
    if (!isAnswer(values)) return nullptr;
    const auto* held = values[0].getIf<std::shared_ptr<response::Response>>();
    return held ? std::dynamic_pointer_cast<T>(*held) : nullptr;
}

class CmpApiTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::Context> context = std::make_shared<platform::Context>();
    CmpApiModel& model() { return CmpApiModel::of(*context); }
};

// A TC string of one core segment, written from its fields by hand: the
// IAB TCF 2.0 core layout, bit field vendor sections, no restrictions.
struct CoreFields {
    std::int32_t cmpId = 7;
    std::int32_t cmpVersion = 1;
    std::int32_t vendorListVersion = 15;
    bool isServiceSpecific = false;
    std::string publisherCC = "DE";
    std::set<std::int32_t> purposeConsents;
    std::set<std::int32_t> vendorConsents;
    std::set<std::int32_t> vendorLegitimateInterests;
};

inline std::string coreTCString(const CoreFields& f)
{
    std::string bits;
    auto put = [&](std::uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) bits += ((value >> i) & 1) ? '1' : '0';
    };
    auto letters = [&](const std::string& two) {
        put(static_cast<std::uint64_t>(two[0] - 'A'), 6);
        put(static_cast<std::uint64_t>(two[1] - 'A'), 6);
    };
    auto idBits = [&](const std::set<std::int32_t>& ids, int width) {
        for (int id = 1; id <= width; ++id) bits += ids.count(id) ? '1' : '0';
    };
    auto vendorSection = [&](const std::set<std::int32_t>& ids) {
        const int maxId = ids.empty() ? 0 : *ids.rbegin();
        put(static_cast<std::uint64_t>(maxId), 16);
        put(0, 1);  // bit field
        idBits(ids, maxId);
    };
    const std::uint64_t deciseconds = 17'650'000'000;  // 2025-12-06
    put(2, 6);
    put(deciseconds, 36);
    put(deciseconds, 36);
    put(static_cast<std::uint64_t>(f.cmpId), 12);
    put(static_cast<std::uint64_t>(f.cmpVersion), 12);
    put(1, 6);  // consent screen
    letters("EN");
    put(static_cast<std::uint64_t>(f.vendorListVersion), 12);
    put(2, 6);  // policy version
    put(f.isServiceSpecific ? 1 : 0, 1);
    put(0, 1);   // non-standard stacks
    put(0, 12);  // special feature opt-ins
    idBits(f.purposeConsents, 24);
    put(0, 24);  // purpose legitimate interests
    put(0, 1);   // purpose one treatment
    letters(f.publisherCC);
    vendorSection(f.vendorConsents);
    vendorSection(f.vendorLegitimateInterests);
    put(0, 12);  // no publisher restrictions
    while (bits.size() % 8 != 0) bits += '0';

    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    while (bits.size() % 6 != 0) bits += '0';
    std::string text;
    for (std::size_t i = 0; i < bits.size(); i += 6) text += alphabet[std::stoi(bits.substr(i, 6), nullptr, 2)];
    return text;
}

}  // namespace vardenix::services::iabtcf::cmpApi::testing
