// Any bytes as the store file: the store opens (with the content, or empty
// after moving the file aside), takes a write, and a second store opened on
// the file afterwards sees exactly what the first one holds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/KeyValueStore.h"

using namespace vardenix;
using platform::KeyValueStore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietConsole();
    static const std::filesystem::path folder = fuzz::scratchFolder() / "store";
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "preferences.json";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    KeyValueStore store(file, fuzz::noSyncFileSystem());
    store.snapshot();
    if (!store.put("vx_fuzz", "written \"value\" \xc3\xa9")) fuzz::fail("a write to a regular file failed");
    if (store.get("vx_fuzz") != "written \"value\" \xc3\xa9") fuzz::fail("the written value is not read back");

    const KeyValueStore reopened(file, fuzz::noSyncFileSystem());
    if (reopened.snapshot() != store.snapshot()) fuzz::fail("a new store reads other values than were written");
    return 0;
}
