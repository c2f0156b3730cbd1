/*
 * Chooses the vendor list to answer from. When the asked version is the one the TC model names, a
 * list already loaded is used; otherwise one is built from the data the caller passed as the
 * parameter.
 */
#include "services/iabtcf/cmpApi/command/GetVendorListCommand.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/cmpApi/response/GVLData.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCModel.h"

namespace vardenix::services::iabtcf::cmpApi::command {

namespace {

Value valueOf(const core::model::StringOrNumber& version)
{
    if (version.isInt()) return Value(version.asInt());
    return Value(version.asString());
}

// The same version, whether given as a number or as its decimal text.
bool sameVersion(const Value& param, const Value& version)
{
    // Covers equal kinds, and none against none.
    if (param == version) return true;
    const std::int64_t* number = param.getIf<std::int64_t>();
    const std::int64_t* otherNumber = version.getIf<std::int64_t>();
    const std::string* text = param.getIf<std::string>();
    const std::string* otherText = version.getIf<std::string>();
    // The number 48 matches the text "48" but not "048", since the texts are compared exactly.
    if (number && otherText) return std::to_string(*number) == *otherText;
    if (text && otherNumber) return *text == std::to_string(*otherNumber);
    return false;
}

}  // namespace

void GetVendorListCommand::getResponse(const OnFinish& onFinish)
{
    const std::shared_ptr<core::TCModel>& tcModel = model().tcModel;
    const Value version = tcModel ? valueOf(tcModel->getVendorListVersion()) : Value();
    // With a TC model, a call without a parameter thus passes the version test below. Without one,
    // param stays none and the call ends in the error.
    if (param.isNone()) param = version;

    std::shared_ptr<core::GVL> gvl;
    std::shared_ptr<core::GVL> attached = tcModel ? tcModel->gvl_ : nullptr;
    // The model's own list wins over this one. lock gives null once the service's list is gone.
    if (tcModel && !attached) attached = model().vendorList.lock();
    if (attached && sameVersion(param, version)) {
        gvl = std::move(attached);
    } else if (const auto* data = param.getIf<std::shared_ptr<const response::GVLData>>(); data && *data) {
        gvl = std::make_shared<core::GVL>(context(), (*data)->toFields());
    } else {
        // Reached when no loaded list fits and the parameter holds no data, or a null pointer to
        // it.
        throw std::logic_error("property gvl has not been initialized");
    }
    onFinish(std::shared_ptr<const core::model::gvl::VendorList>(gvl->getJson()));
}

}  // namespace vardenix::services::iabtcf::cmpApi::command
