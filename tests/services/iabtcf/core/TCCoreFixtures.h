#pragma once

// Small helpers the TC-core tests share: a clock-driven model without a
// context, hand-made vendor lists, the real list of demo/data, and a bit
// layout helper that builds TC strings independently of the code under test.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/model/gvl/VendorListReader.h"
#include "tests/support/ManualClock.h"

namespace vardenix::services::iabtcf::core::testing {

// A vendor of a hand-made list: consent purposes, legitimate-interest
// purposes and flexible purposes.
struct VendorSpec {
    std::int32_t id;
    std::vector<std::int32_t> purposes;
    std::vector<std::int32_t> legIntPurposes;
    std::vector<std::int32_t> flexiblePurposes = {};
};

// One context per test: its own clock, queue and once-per-process state.
struct CoreEnv {
    std::shared_ptr<vardenix::testing::ManualClock> clock = std::make_shared<vardenix::testing::ManualClock>();
    std::shared_ptr<platform::MainQueue> queue = std::make_shared<platform::MainQueue>(clock);
    std::shared_ptr<platform::Context> context = makeContext();

    std::shared_ptr<platform::Context> makeContext()
    {
        auto made = std::make_shared<platform::Context>();
        made->mainQueue = queue.get();
        GVL::setBaseUrl(*made, "");
        return made;
    }

    TCModel model(std::shared_ptr<GVL> gvl = nullptr) { return TCModel(*context, std::move(gvl)); }

    // A ready list of these vendors, version 7, policy 4, with purposes
    // 1..10 and special features 1..2.
    std::shared_ptr<GVL> gvl(const std::vector<VendorSpec>& vendors, std::int32_t listVersion = 7,
                             std::int32_t policyVersion = 4)
    {
        auto vendorMap = std::make_shared<model::gvl::IdMap<model::gvl::Vendor>>();
        for (const VendorSpec& spec : vendors) {
            model::gvl::Vendor vendor;
            vendor.id = spec.id;
            vendor.name = "Vendor " + std::to_string(spec.id);
            vendor.purposes = spec.purposes;
            vendor.legIntPurposes = spec.legIntPurposes;
            vendor.flexiblePurposes = spec.flexiblePurposes;
            vendorMap->put(spec.id, vendor);
        }
        auto purposes = std::make_shared<model::gvl::IdMap<model::gvl::Purpose>>();
        for (std::int32_t id = 1; id <= 10; ++id) purposes->put(id, model::gvl::Purpose{"", "", id, "Purpose"});
        auto features = std::make_shared<model::gvl::IdMap<model::gvl::Feature>>();
        auto specialFeatures = std::make_shared<model::gvl::IdMap<model::gvl::Feature>>();
        for (std::int32_t id = 1; id <= 2; ++id) specialFeatures->put(id, model::gvl::Feature{"", "", id, "Feature"});
        auto list = std::make_shared<model::gvl::VendorList>(
            std::string("2024-01-01T00:00:00Z"), 2, listVersion, policyVersion, vendorMap, purposes, features,
            specialFeatures, std::make_shared<model::gvl::IdMap<model::gvl::Purpose>>(),
            std::make_shared<model::gvl::IdMap<model::gvl::Stack>>());
        return std::make_shared<GVL>(context, std::shared_ptr<const model::gvl::VendorList>(list));
    }

    // The real 1007-vendor list of the sample data.
    std::shared_ptr<GVL> realGvl()
    {
        std::ifstream file(std::string(VARDENIX_FIXTURES_DIR) + "/tcf2/en.json");
        std::stringstream text;
        text << file.rdbuf();
        std::shared_ptr<const model::gvl::VendorList> list = model::gvl::readVendorList(text.str());
        return std::make_shared<GVL>(context, list);
    }
};

// Bit layout written by hand: fields appended as "0"/"1" text.
class Bits {
public:
    Bits& put(std::uint64_t value, int width)
    {
        for (int shift = width - 1; shift >= 0; --shift) text_.push_back(((value >> shift) & 1) != 0 ? '1' : '0');
        return *this;
    }
    Bits& raw(const std::string& bits)
    {
        text_ += bits;
        return *this;
    }
    // Letters as 6 bits each.
    Bits& letters(const char (&code)[3])
    {
        return put(static_cast<std::uint64_t>(code[0] - 'A'), 6).put(static_cast<std::uint64_t>(code[1] - 'A'), 6);
    }
    // A bit field of `width` bits with the given ids (1-based) set.
    Bits& field(std::initializer_list<int> ids, int width)
    {
        std::string bits(static_cast<std::size_t>(width), '0');
        for (int id : ids) bits[static_cast<std::size_t>(id - 1)] = '1';
        return raw(bits);
    }
    const std::string& str() const { return text_; }

    // Base64url of the bits, zero-padded to a multiple of 24.
    std::string base64() const
    {
        static const char* dict = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string bits = text_;
        while (bits.size() % 24 != 0) bits.push_back('0');
        std::string out;
        for (std::size_t i = 0; i < bits.size(); i += 6) out.push_back(dict[std::stoi(bits.substr(i, 6), nullptr, 2)]);
        return out;
    }

private:
    std::string text_;
};

inline std::string zeros(std::size_t count)
{
    return std::string(count, '0');
}

}  // namespace vardenix::services::iabtcf::core::testing
