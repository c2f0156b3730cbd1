#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>

namespace vardenix::components {

// A one-column list of fixed texts (the header gives the available language
// codes in upper case) that hands the text of a row a person picks to a
// callback. Used as the input view of a `Select`, which shows it as a popup.
//
// - A pick is a click on a row, or Return/Enter on the current row. The row
//   becomes selected, a popup closes, then the callback receives the row's
//   text unchanged. The callback runs last, so it may destroy the picker.
// - `selectRow` marks the current value from code: no callback. A row
//   outside the list (the current language is not among the codes: -1)
//   selects nothing.
// - The rows never change after construction.
//
// Main thread only.
class Picker : public QListWidget {
    Q_OBJECT

public:
    using SelectionCallback = std::function<void(const QString&)>;

    Picker(QStringList pickerData, SelectionCallback selectionCallback, QWidget* parent = nullptr);

    int numberOfComponents() const { return 1; }
    int numberOfRows() const { return static_cast<int>(pickerData_.size()); }
    // The text of `row`; the empty text for a row outside the list.
    QString titleForRow(int row) const;
    const QStringList& pickerData() const { return pickerData_; }

    void selectRow(int row);
    // The selected row, or -1.
    int selectedRow() const;

    // Fits the rows' texts, and up to `visibleRows` rows without scrolling.
    static constexpr int visibleRows = 6;
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pick(int row);

    QStringList pickerData_;
    SelectionCallback selectionCallback_;
};

}  // namespace vardenix::components
