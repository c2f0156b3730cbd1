#include "components/Select.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <map>

#include "components/Accessibility.h"

namespace vardenix::components {

Select::Select(QWidget* parent) : QLineEdit(parent)
{
    // Read-only: no caret and no typing; the event overrides below take
    // away selecting and the edit menu.
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setCursor(Qt::ArrowCursor);
    // A combo box to assistive technology, named after the language it shows.
    setControlRole(*this, QAccessible::ComboBox);
    showKeyboardFocus(*this);
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& code) { setAccessibleName(languageName(code)); });
}

QString Select::languageName(const QString& code)
{
    const QLocale locale(code.toLower());
    const QLocale::Language language = locale.language();
    if (code.isEmpty() || language == QLocale::C || language == QLocale::AnyLanguage) return code;
    // A bare code names the language, not one country's variety of it: of
    // the names the language's locales give it ("American English",
    // "English", "British English"), the one most of them share.
    std::map<QString, int> names;
    for (const QLocale& variety : QLocale::matchingLocales(language, locale.script(), QLocale::AnyTerritory)) {
        ++names[variety.nativeLanguageName()];
    }
    QString name = locale.nativeLanguageName();
    int most = 0;
    for (const auto& [candidate, count] : names) {
        if (count > most && !candidate.isEmpty()) {
            name = candidate;
            most = count;
        }
    }
    if (name.isEmpty()) return QLocale::languageToString(language);
    // "français" reads as a name at the start of a line: "Français".
    return locale.toUpper(name.left(1)) + name.mid(1);
}

void Select::setInputView(QWidget* view)
{
    if (inputView_ == view) return;
    if (inputView_) inputView_->hide();
    inputView_ = view;
    if (view) {
        view->setParent(this, Qt::Popup);
        view->hide();
    }
}

void Select::showInputView()
{
    if (!inputView_) return;
    const QSize size = inputView_->sizeHint().expandedTo(QSize(width(), 0));
    inputView_->resize(size);
    inputView_->move(mapToGlobal(QPoint(0, height())));
    inputView_->show();
    inputView_->setFocus(Qt::PopupFocusReason);
}

void Select::closeInputView()
{
    if (inputView_) inputView_->hide();
}

bool Select::isInputViewShown() const
{
    return inputView_ && inputView_->isVisible();
}

void Select::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) showInputView();
    event->accept();
}

void Select::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void Select::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void Select::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void Select::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        showInputView();
        event->accept();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Focus moves on as from any field.
        QLineEdit::keyPressEvent(event);
        return;
    default: event->accept(); return;
    }
}

void Select::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}

void Select::focusInEvent(QFocusEvent* event)
{
    // A line edit selects its whole text when tabbed into.
    QLineEdit::focusInEvent(event);
    deselect();
}

}  // namespace vardenix::components
