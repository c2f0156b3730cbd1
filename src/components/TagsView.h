#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace vardenix::components {

// The root view of a tag list (controllers::TagLabelsViewController builds
// it). A pane keeps only this view; after a language change it finds it
// among the card's children by its class and hands the new texts to
// `updateTags`, which reaches the controller that built the view (and does
// nothing once that controller is gone).
class TagsView : public QWidget {
    Q_OBJECT

public:
    using UpdateTags = std::function<void(const std::vector<std::string>& tags)>;

    explicit TagsView(QWidget* parent = nullptr);

    void updateTags(const std::vector<std::string>& tags) const;
    void setUpdateTags(UpdateTags updateTags) { updateTags_ = std::move(updateTags); }

private:
    UpdateTags updateTags_;
};

}  // namespace vardenix::components
