#include "components/CustomButton.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "components/Accessibility.h"

namespace vardenix::components {

CustomButton::CustomButton(QWidget* parent) : QPushButton(parent)
{
    makeTappable(*this, QAccessible::Button);
}

void CustomButton::setAccessibilityIdentifier(const QString& identifier)
{
    if (identifier.isNull()) return;
    identifier_ = identifier;
    setObjectName(identifier);
}

QString CustomButton::shownText() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, std::max(0, room.width()));
}

void CustomButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace vardenix::components
