#include "sdk/Storage.h"

#include "platform/foundation/Context.h"
#include "platform/foundation/KeyValueStore.h"

namespace vardenix::sdk {

Storage::Storage(const std::optional<std::string>& /*name*/, const platform::Context& context)
    : store_(context.keyValueStore())
{
}

std::optional<std::string> Storage::getValue(const std::string& key,
                                             const std::optional<std::string>& /*defaultValue*/) const
{
    return store_->get(key);
}

void Storage::putValue(const std::string& key, const std::string& value)
{
    store_->put(key, value);
}

void Storage::deleteKey(const std::string& key)
{
    store_->remove(key);
}

}  // namespace vardenix::sdk
