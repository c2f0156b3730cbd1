/*
 * Fills a list with its texts once and turns a click or Return into a pick. Both ways meet in
 * pick, which marks the row through selectRow, hides the picker if it is a window and then runs
 * the callback. Code that only marks a row calls selectRow and stops there.
 */
#include "components/Picker.h"

#include <QKeyEvent>
#include <algorithm>

namespace vardenix::components {

Picker::Picker(QStringList pickerData, SelectionCallback selectionCallback, QWidget* parent)
    : QListWidget(parent), pickerData_(std::move(pickerData)), selectionCallback_(std::move(selectionCallback))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    for (const QString& text : pickerData_) {
        auto* item = new QListWidgetItem(text, this);
        item->setTextAlignment(Qt::AlignCenter);
    }
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
}

QString Picker::titleForRow(int row) const
{
    if (row < 0 || row >= pickerData_.size()) return {};
    return pickerData_.at(row);
}

void Picker::selectRow(int row)
{
    if (row < 0 || row >= count()) {
        clearSelection();
        // The current row goes too, not just the selection: keyPressEvent picks the current row,
        // so Return would otherwise still pick the old one.
        setCurrentRow(-1, QItemSelectionModel::Clear);
        return;
    }
    setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item(row));
}

int Picker::selectedRow() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.front());
}

QSize Picker::sizeHint() const
{
    const int frame = 2 * frameWidth();
    // Ten rows ask for the height of six and the rest scroll; an empty list still asks for one
    // line of the font.
    const int rows = std::clamp(count(), 1, visibleRows);
    const int rowHeight = count() > 0 ? sizeHintForRow(0) : fontMetrics().height();
    const int textWidth = count() > 0 ? sizeHintForColumn(0) : 0;
    return {textWidth + 2 * spacing() + 16 + frame, rows * rowHeight + frame};
}

void Picker::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
        pick(currentRow());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void Picker::pick(int row)
{
    if (row < 0 || row >= pickerData_.size()) return;
    selectRow(row);
    if (isWindow()) hide();
    // The callback may destroy this picker (a new header replaces the old
    // one), so nothing of `this` is touched after it.
    const QString text = pickerData_.at(row);
    // A copy, so that the function being run outlives the picker if the call destroys it.
    const SelectionCallback callback = selectionCallback_;
    if (callback) callback(text);
}

}  // namespace vardenix::components
