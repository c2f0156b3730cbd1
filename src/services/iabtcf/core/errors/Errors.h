#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vardenix::services::iabtcf::core::errors {

// The failures of the TC core. Each carries a fixed English message and the
// name of its kind; callers tell them apart by message only, so every one of
// them is also a std::runtime_error, the plain error that the core raises for
// refused enumeration values and misuse of the CMP API.
class TCFError : public std::runtime_error {
public:
    const std::string& message() const { return message_; }
    const std::string& name() const { return name_; }

protected:
    TCFError(std::string message, std::string name)
        : std::runtime_error(message), message_(std::move(message)), name_(std::move(name))
    {
    }

private:
    std::string message_;
    std::string name_;
};

// A TC string (or one of its parts) that cannot be read.
class DecodingError : public TCFError {
public:
    explicit DecodingError(std::string message) : TCFError(std::move(message), "DecodingError") {}
};

// A model or value that cannot be written as a TC string.
class EncodingError : public TCFError {
public:
    explicit EncodingError(std::string message) : TCFError(std::move(message), "EncodingError") {}
};

// A vendor list that cannot be set up, loaded or switched.
class GVLError : public TCFError {
public:
    explicit GVLError(std::string message) : TCFError(std::move(message), "GVLError") {}
};

// A value that a TC model field refuses. The message reads
// "invalid value <value> passed for <field> <msg>"; the model's setters pass
// an empty msg, so their messages end with one blank.
class TCModelError : public TCFError {
public:
    TCModelError(std::string_view fieldName, std::string_view passedValue, std::string_view msg)
        : TCFError(compose(fieldName, passedValue, msg), "TCModelError")
    {
    }
    TCModelError(std::string_view fieldName, long long passedValue, std::string_view msg)
        : TCModelError(fieldName, std::to_string(passedValue), msg)
    {
    }
    // An absent value shows as "null".
    TCModelError(std::string_view fieldName, std::nullopt_t, std::string_view msg)
        : TCModelError(fieldName, std::string_view("null"), msg)
    {
    }

private:
    static std::string compose(std::string_view fieldName, std::string_view passedValue, std::string_view msg)
    {
        std::string text = "invalid value ";
        text.append(passedValue).append(" passed for ").append(fieldName).append(" ").append(msg);
        return text;
    }
};

}  // namespace vardenix::services::iabtcf::core::errors
