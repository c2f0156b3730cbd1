#include "sdk/Storage.h"

#include <stdexcept>

#include "platform/foundation/Context.h"
#include "platform/foundation/KeyValueStore.h"

namespace vardenix::sdk {

Storage::Storage(const std::optional<std::string>& /*name*/, const platform::Context& context)
    : store_(context.keyValueStore())
{
    // What it finds is told by the reads that follow.
    static_cast<void>(store_->open());
}

Storage::Storage(std::shared_ptr<platform::KeyValueStore> store) : store_(std::move(store))
{
    if (!store_) throw std::invalid_argument("Storage needs a store");
}

platform::StoreAnswer<std::optional<std::string>> Storage::read(const std::string& key) const
{
    return store_->read(key);
}

std::optional<std::string> Storage::getValue(const std::string& key,
                                             const std::optional<std::string>& /*defaultValue*/) const
{
    return store_->get(key);
}

bool Storage::apply(const std::vector<Change>& changes)
{
    if (changes.empty()) return true;
    return store_->apply(changes).ok();
}

bool Storage::putValue(const std::string& key, const std::string& value)
{
    return apply({Change{key, value}});
}

bool Storage::deleteKey(const std::string& key)
{
    return apply({Change{key, std::nullopt}});
}

bool Storage::update(Edit edit)
{
    return store_->update(std::move(edit)).ok();
}

bool Storage::updateParts(PartsEdit edit)
{
    return store_->updateParts(std::move(edit)).ok();
}

}  // namespace vardenix::sdk
