// The user in front of the README's screen example, for the package test:
// linked into a second build of the example, it waits for the consent
// screen and clicks the button VARDENIX_PACKAGE_CLICK names (an object name
// such as "denyAllButton") through QTest, as a user's mouse would. The
// example's own code is left as the README has it.

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <iostream>

namespace {

void clickWhenShown()
{
    const QByteArray name = qgetenv("VARDENIX_PACKAGE_CLICK");
    if (name.isEmpty()) return;
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(name));
            if (!button || !button->isVisible()) continue;
            poll->stop();
            poll->deleteLater();
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    });
    poll->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(clickWhenShown)
