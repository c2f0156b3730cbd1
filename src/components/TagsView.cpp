/*
 * Hands new tag texts to the installed callback, or drops them when none is set.
 */
#include "components/TagsView.h"

namespace vardenix::components {

TagsView::TagsView(QWidget* parent) : QWidget(parent) {}

void TagsView::updateTags(const std::vector<std::string>& tags) const
{
    if (updateTags_) {
        updateTags_(tags);
    }
}

}  // namespace vardenix::components
