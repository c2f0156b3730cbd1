#pragma once

#include <QFrame>

namespace vardenix::components {

// The rounded container of the panes' category, service and vendor cards and
// of their card headers. It has no state or look of its own: the pane that
// makes it styles it (background and corner radius by style sheet, the drop
// shadow through utils::addDropShadow). A pane recognises a card header by
// this class.
class Card : public QFrame {
    Q_OBJECT

public:
    explicit Card(QWidget* parent = nullptr);
};

}  // namespace vardenix::components
