#pragma once

// The tags of one "tags" detail section of a service card: one small framed
// label per text, flowing left to right and wrapping onto further lines when
// the card is too narrow. The view grows to the height of its lines, so the
// card around it sizes itself.

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "components/TagsView.h"
#include "utils/ScreenValues.h"

namespace vardenix::controllers {

// Builds and lays out the tag labels of one list.
//
// Ownership: the pane keeps only `view()`. The first call of `view()` builds
// the view and makes this controller its child, so the controller lives as
// long as the view and is deleted with it; until then the creator owns the
// controller. The view's `updateTags` reaches this controller while it lives.
//
// Look: each label shows its text centred in the regular body font, in the
// theme's font colour on its quaternary font colour, framed by a 1-point
// border in its tertiary font colour with a corner radius of 2; its size is
// its natural size plus `tagPadding` in each direction, fixed when built.
// The container's background is the theme's background colour, read at
// construction; the label colours and the font are read when labels are
// built. `state` must hold both themes and outlive the controller.
//
// Layout (`displayTagLabels`), after every resize of the container and after
// `updateTags`: with W the container's width, x and y start at 0; for each
// label of width w, when x > 0 and x + w > W the label starts a new line
// (y += line height + 8, x = 0); a label wider than W is W wide and wraps
// its text over as many lines as it needs (between words, inside a word
// longer than the line), growing to their height plus `tagPadding`, on a line
// of its own and without an empty line above it; it is placed at (x, y) and
// x += w + 8. A line is 32 points high, or as high as its tallest label when
// that is taller (a large font or a wrapped text), so no label is cut at the
// foot of its line. The container's height becomes y + the last line's height:
// with labels of at most 32 points lines stand 40 points apart and the last
// counts 32.
// Before the first layout the height is 10 and every label stands at (0, 0).
//
// Main thread only.
class TagLabelsViewController : public QObject {
    Q_OBJECT

public:
    static constexpr double tagHeight = 32.0;
    static constexpr double tagPadding = 16.0;
    static constexpr double tagSpacing = 8.0;
    static constexpr double lineSpacing = 8.0;
    // The container's height until the first layout.
    static constexpr double initialHeight = 10.0;

    TagLabelsViewController(const utils::ScreenState& state, std::vector<std::string> tagsLabels);
    ~TagLabelsViewController() override;

    // The root view, built on the first call (see Ownership above).
    components::TagsView* view();

    // Replaces the shown tags: the old labels go, the new ones are built and
    // laid out at once with the container's current width.
    void updateTags(const std::vector<std::string>& tags);

    QWidget* containerView() const { return containerView_; }
    const std::vector<std::string>& tagsLabels() const { return tagsLabels_; }
    const std::vector<QLabel*>& tagLabels() const { return tagLabels_; }
    // The container's height as the layout last set it.
    double containerHeight() const { return containerHeight_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addTagLabels();
    void displayTagLabels();
    void setContainerHeight(double height);

    const utils::ScreenState& state_;
    QPointer<QWidget> containerView_;
    std::vector<std::string> tagsLabels_;
    std::vector<QLabel*> tagLabels_;
    QPointer<components::TagsView> view_;
    double containerHeight_ = 0;
};

}  // namespace vardenix::controllers
