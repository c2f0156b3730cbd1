/*
 * Passes reads and writes on to a shared key-value store and translates its answers for callers
 * that want a plain bool. Single puts and deletes become a list of one change and go through
 * apply, while the two kinds of edit are converted to the store's batch edit and go through write.
 * The overloads without a version call those with one and drop the number. Success and version are
 * taken from the store's answer in one helper, so the writes that answer a bool report failure
 * alike.
 */
#include "sdk/Storage.h"

#include <stdexcept>

#include "platform/foundation/Context.h"
#include "platform/foundation/KeyValueStore.h"

namespace vardenix::sdk {

namespace {

// Splits a store answer into the bool that is returned and the version that is handed out through
// the reference.
bool answered(const platform::StoreAnswer<Storage::Version>& answer, Storage::Version& version)
{
    // The version is assigned on failure too, so a caller that reuses its variable never keeps the
    // number of an earlier commit. An Ok answer with version 7 gives 7 and true; a failed one
    // gives 0 and false.
    version = answer.ok() ? answer.value : 0;
    return answer.ok();
}

}  // namespace

// The store belongs to the context and is shared, so adapters made from contexts with the same
// store see each other's writes. A failed open does not make the constructor throw on its result.
Storage::Storage(const std::optional<std::string>& /*name*/, const platform::Context& context)
    : store_(context.keyValueStore())
{
    // What it finds is told by the reads that follow.
    static_cast<void>(store_->open());
}

Storage::Storage(std::shared_ptr<platform::KeyValueStore> store) : store_(std::move(store))
{
    // The test is on the member and not on the parameter, which has been moved from by now and is
    // null in any case. The other methods rely on this check and use the pointer without testing
    // it.
    if (!store_) throw std::invalid_argument("Storage needs a store");
}

// Unlike getValue, this hands a failed read back inside the answer, so a caller can tell an absent
// key from a store that could not be read without catching an exception.
platform::StoreAnswer<std::optional<std::string>> Storage::read(const std::string& key) const
{
    return store_->read(key);
}

std::optional<std::string> Storage::getValue(const std::string& key,
                                             const std::optional<std::string>& /*defaultValue*/) const
{
    // Uses the store's get and not its read: the result has no room for a reason, so a failed read
    // has to leave as an exception.
    return store_->get(key);
}

// For callers that need only success or failure; the version overload does the work, including the
// handling of an empty list.
bool Storage::apply(const std::vector<Change>& changes)
{
    Version ignored = 0;
    return apply(changes, ignored);
}

bool Storage::apply(const std::vector<Change>& changes, Version& version)
{
    // Nothing to write: the store holds it as it is.
    if (changes.empty()) {
        // No commit is made, so the version handed out is that of the store's last commit. The
        // bool of this call is dropped on purpose: the empty batch succeeds even if the version
        // cannot be read, and version is then 0.
        answered(store_->version(), version);
        return true;
    }
    // The batch's second member stays empty, as this method takes only changes of whole values.
    // The list is fixed before the write begins and does not depend on what the store holds; a new
    // value that is worked out from the old one belongs in update, or a write made in between
    // could be lost.
    return answered(store_->write(platform::KeyValueStore::batchOf({changes, {}})), version);
}

bool Storage::putValue(const std::string& key, const std::string& value)
{
    // The value is always present in the change, so an empty string is stored as an empty text and
    // does not delete the key.
    return apply({Change{key, value}});
}

bool Storage::deleteKey(const std::string& key)
{
    // A change without a value is what marks a deletion, so the delete takes the same path as a
    // put and reports failure in the same way.
    return apply({Change{key, std::nullopt}});
}

// The edit is moved along and not copied; the version of the resulting commit is dropped here.
bool Storage::update(Edit edit)
{
    Version ignored = 0;
    return update(std::move(edit), ignored);
}

bool Storage::updateParts(PartsEdit edit)
{
    Version ignored = 0;
    return updateParts(std::move(edit), ignored);
}

bool Storage::update(Edit edit, Version& version)
{
    // The edit runs inside the store's write, between its read and its commit, and not here. As it
    // can run more than once, it must leave its captures usable: one that moves a captured string
    // into its changes would find that string emptied on the second run.
    return answered(write(platform::KeyValueStore::asBatchEdit(std::move(edit))), version);
}

bool Storage::updateParts(PartsEdit edit, Version& version)
{
    // The type of the edit picks the asBatchEdit overload, so this line handles parts although it
    // reads like the one in update. From there on both kinds of edit share the same write.
    return answered(write(platform::KeyValueStore::asBatchEdit(std::move(edit))), version);
}

// The common way in for edits, also open to callers that build a batch edit themselves. It returns
// the store's full answer, so they can learn why a write failed, which the bool methods do not
// tell.
platform::StoreAnswer<Storage::Version> Storage::write(BatchEdit edit)
{
    return store_->write(std::move(edit));
}

platform::StoreAnswer<Storage::Version> Storage::version() const
{
    // Asks the store each time and remembers nothing, so commits made by others since this
    // object's last write are seen. A failure stays in the answer and is not turned into 0 as in
    // the bool methods.
    return store_->version();
}

}  // namespace vardenix::sdk
