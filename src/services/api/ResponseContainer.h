#pragma once

namespace vardenix::services::api {

// The wrapper of every GraphQL answer: {"data": payload}. The payload is
// required and may not be null; other keys beside it, `errors` included,
// are skipped. Read with ApiJson::readResponse.
template <class T>
struct ResponseContainer {
    T data;
};

}  // namespace vardenix::services::api
