#pragma once

#include <QPushButton>
#include <QString>

namespace vardenix::components {

// The push button of the bottom bar. It keeps its identifier itself: the
// identifier is also its objectName and accessible name, and a null QString
// is ignored, so a stray reset never loses "acceptAllButton" and the like.
class CustomButton : public QPushButton {
    Q_OBJECT

public:
    explicit CustomButton(QWidget* parent = nullptr);

    // Null until one is set.
    QString accessibilityIdentifier() const { return identifier_; }
    void setAccessibilityIdentifier(const QString& identifier);

private:
    QString identifier_;
};

}  // namespace vardenix::components
