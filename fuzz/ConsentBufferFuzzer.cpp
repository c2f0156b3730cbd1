// Any text as the stored consent buffer, delivery log or send counts: the
// reader keeps what it can read without throwing, and what it made, stored
// again, reads back equal.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/StoredValues.h"
#include "modules/records/JsonWriter.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeliveryLog.h"

using namespace vardenix;
using services::deviceStorage::ConsentBuffer;
using services::deviceStorage::readConsentBuffer;
using services::deviceStorage::writeConsentBuffer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietConsole();
    auto& storage = fuzz::deviceStorage();
    const std::string text(fuzz::asText(data, size));
    if (!storage.setValue("vx_consents_buffer", text)) fuzz::fail("store write failed");
    if (storage.getConsentBuffer() != text) fuzz::fail("the stored buffer text changed");

    const ConsentBuffer buffer = readConsentBuffer(text);
    if (!(readConsentBuffer(writeConsentBuffer(buffer)) == buffer)) fuzz::fail("the buffer written back differs");

    if (!storage.setConsentBuffer(buffer)) fuzz::fail("store write failed");
    if (!(readConsentBuffer(storage.getConsentBuffer()) == buffer)) fuzz::fail("the stored buffer reads differently");

    const auto log = services::deviceStorage::readDeliveryLog(text);
    try {
        if (!(services::deviceStorage::readDeliveryLog(services::deviceStorage::writeDeliveryLog(log)) == log)) {
            fuzz::fail("the delivery log written back differs");
        }
    } catch (const modules::records::JsonWriteError&) {
        // A time no JSON number holds is refused, as it should be.
    }

    if (const auto counts = services::deviceStorage::readSendCounts(&text)) {
        const std::string written = services::deviceStorage::writeSendCounts(*counts);
        if (services::deviceStorage::readSendCounts(&written) != counts)
            fuzz::fail("the send counts written back differ");
    }
    return 0;
}
