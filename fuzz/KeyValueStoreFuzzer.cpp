// Any bytes found in the store's folder: as the database (an input that
// begins with SQLite's header), else as the JSON file of an earlier version
// that the store takes up. The store opens (with the content, or empty after
// moving what does not read aside), takes a write of a whole value and one
// of a value in parts, and a second store opened on the folder afterwards
// sees exactly what the first one holds, at the version of its last commit.

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    static constexpr char HEADER[] = "SQLite format 3";
    const bool database = size >= sizeof HEADER && std::memcmp(data, HEADER, sizeof HEADER) == 0;
    const std::filesystem::path file = folder / (database ? KeyValueStore::FILE_NAME : "preferences.json");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    const std::filesystem::path path = folder / KeyValueStore::FILE_NAME;
    KeyValueStore store(path, fuzz::noSyncSqlite());
    store.snapshot();
    if (!store.put("vx_fuzz", "written \"value\" \xc3\xa9")) fuzz::fail("a write to a regular file failed");
    if (store.get("vx_fuzz") != "written \"value\" \xc3\xa9") fuzz::fail("the written value is not read back");
    const auto inParts = [](const KeyValueStore::Reader&, const KeyValueStore::PartsReader& parts) {
        const KeyValueStore::Parts* held = parts("vx_fuzz_parts");
        KeyValueStore::Edited edited;
        edited.parts.push_back({"vx_fuzz_parts", "b", held ? std::to_string(held->size()) : "-"});
        edited.parts.push_back({"vx_fuzz_parts", "a", "parts "});
        return edited;
    };
    const auto written = store.write(KeyValueStore::asBatchEdit(inParts));
    if (!written.ok()) fuzz::fail("a write of parts to a regular file failed");
    const auto joined = store.get("vx_fuzz_parts");
    if (!joined || joined->rfind("parts ", 0) != 0) fuzz::fail("a value written in parts is not read back");

    KeyValueStore reopened(path, fuzz::noSyncSqlite());
    if (reopened.snapshot() != store.snapshot()) fuzz::fail("a new store reads other values than were written");
    const auto version = reopened.version();
    if (!version.ok() || version.value != written.value || written.value == 0) {
        fuzz::fail("a new store answers another version than the last write");
    }
    return 0;
}
