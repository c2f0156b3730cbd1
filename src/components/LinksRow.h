#pragma once

#include <QLabel>
#include <QWidget>
#include <vector>

namespace vardenix::components {

// A row of links, each an icon with its text: side by side, each text on
// one line, when all of them fit the row; otherwise one link a line, each
// text wrapping in the row's whole width, so that no ordinary word of a
// link is broken inside to share a line with another link. The icons stand
// at the top of their line. It asks its layout for the height it takes at
// a width. Main thread only.
class LinksRow : public QWidget {
    Q_OBJECT

public:
    explicit LinksRow(QWidget* parent = nullptr);

    // Appends a link; `gap` is the room before its icon, side by side, when
    // it is not the first (and before the first link's icon in any case).
    // The row takes both views as children.
    void addLink(QLabel* icon, QLabel* text, int gap);

    // Whether the links stand side by side at `width`.
    bool sideBySide(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Link {
        QLabel* icon;
        QLabel* text;
        int gap;
    };
    // Places the links at `width` (when `place`) and answers the height.
    int arrange(int width, bool place) const;

    std::vector<Link> links_;
};

}  // namespace vardenix::components
