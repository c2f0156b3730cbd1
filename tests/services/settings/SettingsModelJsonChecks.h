#pragma once

// Table-driven checks of a record's JSON form against the key list the
// record declares: the keys written and their order, the read-back, keys
// in another order, and which key a read names when keys are missing.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "modules/records/Record.h"

namespace vardenix::testing::model {

using modules::records::ReadMode;

struct JsonCase {
    std::string record;
    // The sample written with the system's writer.
    std::string written;
    // The keys the record must write, in declaration order.
    std::vector<std::string> keys;
    // The keys that may be absent.
    std::set<std::string> optionalKeys;
    // Reads the text as the record; throws on failure.
    std::function<void(std::string_view, ReadMode)> read;
    // Reads the text as the record and compares it with the sample.
    std::function<bool(std::string_view, ReadMode)> readsBackEqual;
};

template <class T>
JsonCase jsonCase(std::string record, const T& sample, std::vector<std::string> keys,
                  std::set<std::string> optionalKeys = {})
{
    return JsonCase{
        std::move(record),
        modules::records::toJson(sample),
        std::move(keys),
        std::move(optionalKeys),
        [](std::string_view text, ReadMode mode) { (void)modules::records::fromJson<T>(text, mode); },
        [sample](std::string_view text, ReadMode mode) { return modules::records::fromJson<T>(text, mode) == sample; }};
}

inline std::vector<std::string> writtenKeys(const std::string& json)
{
    std::vector<std::string> keys;
    const boost::json::value parsed = boost::json::parse(json);
    for (const auto& member : parsed.as_object()) {
        keys.emplace_back(member.key());
    }
    return keys;
}

// The object `json` without the keys named in `drop`, other keys in their order.
inline std::string withoutKeys(const std::string& json, const std::set<std::string>& drop)
{
    boost::json::object kept;
    const boost::json::value parsed = boost::json::parse(json);
    for (const auto& member : parsed.as_object()) {
        if (drop.count(std::string(member.key())) == 0) {
            kept[member.key()] = member.value();
        }
    }
    return boost::json::serialize(kept);
}

// The object `json` with its keys in reverse order.
inline std::string keysReversed(const std::string& json)
{
    const boost::json::value parsed = boost::json::parse(json);
    std::vector<std::pair<std::string, boost::json::value>> members;
    for (const auto& member : parsed.as_object()) {
        members.emplace_back(std::string(member.key()), member.value());
    }
    boost::json::object reversed;
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        reversed[it->first] = it->second;
    }
    return boost::json::serialize(reversed);
}

inline std::string missingMessage(const std::string& key)
{
    return "Field '" + key + "' is required, but it was missing";
}

// The message `read` fails with, or "" when it succeeds.
inline std::string readFailure(const JsonCase& test, const std::string& text)
{
    try {
        test.read(text, ReadMode::Strict);
        return "";
    } catch (const modules::records::JsonReadError& error) {
        return error.what();
    }
}

// Dropping one key fails naming it when it is required and reads when it is
// optional; dropping a key with every key after it fails naming the first
// required key among them.
inline void expectMissingKeysNamed(const JsonCase& test)
{
    for (std::size_t i = 0; i < test.keys.size(); ++i) {
        const std::string& key = test.keys[i];
        const bool optional = test.optionalKeys.count(key) > 0;
        EXPECT_EQ(readFailure(test, withoutKeys(test.written, {key})), optional ? "" : missingMessage(key))
            << test.record << " without " << key;

        const std::set<std::string> tail(test.keys.begin() + static_cast<std::ptrdiff_t>(i), test.keys.end());
        std::string expected;
        for (std::size_t j = i; j < test.keys.size(); ++j) {
            if (test.optionalKeys.count(test.keys[j]) == 0) {
                expected = missingMessage(test.keys[j]);
                break;
            }
        }
        EXPECT_EQ(readFailure(test, withoutKeys(test.written, tail)), expected)
            << test.record << " without " << key << " and every key after it";
    }
}

}  // namespace vardenix::testing::model
