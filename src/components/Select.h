#pragma once

#include <QLineEdit>
#include <QPointer>

namespace vardenix::components {

// The small language button of the header: a text field that shows a text
// (the current language) and, when tapped, its input view (the `Picker`) as
// a popup below itself, in place of a keyboard.
//
// It is never edited: it shows no caret, no selection and no edit menu;
// typing, selecting keys and double clicks change nothing. A click, Space,
// Return/Enter or the Down key opens the input view. Assistive technology
// meets a combo box named after the language shown (`languageName`).
//
// Main thread only.
class Select : public QLineEdit {
    Q_OBJECT

public:
    explicit Select(QWidget* parent = nullptr);

    // The select takes `view` over (it becomes a popup child of the select
    // and goes with it). A later view replaces it; the earlier one is
    // hidden, not deleted.
    void setInputView(QWidget* view);
    QWidget* inputView() const { return inputView_; }

    // Opens the input view below the field; without one nothing happens.
    void showInputView();
    // Closes the input view when it is open (the screen's "end editing").
    void closeInputView();
    bool isInputViewShown() const;

    // The language whose code `code` is, by its own name ("Deutsch" for
    // "DE", "English" for "EN"); the code itself when it names none. The
    // field's accessible name follows its text through this.
    static QString languageName(const QString& code);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QPointer<QWidget> inputView_;
};

}  // namespace vardenix::components
