#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vardenix::platform {

// How an operation of the key-value store went.
//   Ok          done
//   Busy        another writer held the database longer than the store waits
//   Unreadable  the database is there but cannot be opened or read now (an
//               I/O error, no file descriptor left, no permission, not a
//               regular file, an earlier file not taken up yet): nothing can
//               be told about its content, and the cause may pass
//   Corrupt     the database opens but is no database of this store
//   Full        the disk or the database is full
enum class StoreStatus { Ok, Busy, Unreadable, Corrupt, Full };

inline const char* text(StoreStatus status)
{
    switch (status) {
    case StoreStatus::Ok: return "ok";
    case StoreStatus::Busy: return "busy";
    case StoreStatus::Unreadable: return "unreadable";
    case StoreStatus::Corrupt: return "corrupt";
    case StoreStatus::Full: return "full";
    }
    return "unreadable";
}

// The status of one operation, with the reason when it is not Ok.
struct StoreResult {
    StoreStatus status = StoreStatus::Ok;
    std::string reason;

    static StoreResult failure(StoreStatus status, std::string reason) { return {status, std::move(reason)}; }
    bool ok() const { return status == StoreStatus::Ok; }
    explicit operator bool() const { return ok(); }
};

// A read's answer: the value when the result is Ok, else the empty value.
template <class T>
struct StoreAnswer {
    StoreResult result;
    T value{};

    bool ok() const { return result.ok(); }
};

// Thrown by the reads that answer a plain value (KeyValueStore::get and
// ::snapshot, the device storage's reads) when the store cannot be read: a
// store that exists but cannot be read is never answered as an empty one.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(StoreResult result)
        : std::runtime_error("the device store could not be read (" + std::string(text(result.status)) + ": " +
                             result.reason + ")"),
          result_(std::move(result))
    {
    }
    const StoreResult& result() const { return result_; }

private:
    StoreResult result_;
};

}  // namespace vardenix::platform
