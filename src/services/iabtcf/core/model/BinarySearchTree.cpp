#include "services/iabtcf/core/model/BinarySearchTree.h"

namespace vardenix::services::iabtcf::core::model {

std::optional<std::int32_t> BinarySearchTree::min() const
{
    if (isEmpty()) return std::nullopt;
    return ids_.firstSetId();
}

// Values are only added and removed one by one or in ranges, never emptied,
// so the vector's maxId is always the highest value present.
std::optional<std::int32_t> BinarySearchTree::max() const
{
    if (isEmpty()) return std::nullopt;
    return ids_.getMaxId();
}

}  // namespace vardenix::services::iabtcf::core::model
