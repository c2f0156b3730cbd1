/*
 * Sends synthetic mouse and key events to a Picker, first on its own and then as the input view of
 * a Select, and checks the results. Picks are observed through the callback given to the Picker's
 * constructor, which records, counts or acts on the text it receives. Tests that click or type
 * first wait for the window to be exposed. The Select tests share a fixture whose callback also
 * copies the picked text into the field, so one pick can be followed from the row to the displayed
 * code.
 */
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

#include "components/Picker.h"
#include "components/Select.h"

namespace vardenix::components {
namespace {

// The rectangle is in viewport coordinates, so the resulting point must be clicked on
// picker.viewport(), not on the picker itself. The row must exist.
QPoint centreOfRow(const Picker& picker, int row)
{
    return picker.visualItemRect(picker.item(row)).center();
}

TEST(PickerTest, AnswersItsRowsAndGivesTheTextOfAPickedRow)
{
    std::vector<QString> picked;
    Picker picker({"DE", "EN", "FR"}, [&](const QString& text) { picked.push_back(text); });
    picker.resize(120, 200);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));

    EXPECT_EQ(picker.numberOfComponents(), 1);
    EXPECT_EQ(picker.numberOfRows(), 3);
    EXPECT_EQ(picker.titleForRow(1), "EN");
    EXPECT_EQ(picker.titleForRow(3), "");
    EXPECT_EQ(picker.titleForRow(-1), "");

    QTest::mouseClick(picker.viewport(), Qt::LeftButton, {}, centreOfRow(picker, 2));
    EXPECT_EQ(picked, std::vector<QString>{"FR"});
    EXPECT_EQ(picker.selectedRow(), 2);

    // Up moves from row 2 to row 1 without adding to picked; Return then reports "EN" from that
    // row.
    QTest::keyClick(&picker, Qt::Key_Up);
    EXPECT_EQ(picked.size(), 1u) << "moving through the rows is not a pick";
    QTest::keyClick(&picker, Qt::Key_Return);
    EXPECT_EQ(picked, (std::vector<QString>{"FR", "EN"}));
}

TEST(PickerTest, SelectingFromCodeCallsNothingAndARowOutsideSelectsNothing)
{
    int calls = 0;
    Picker picker({"DE", "EN", "FR"}, [&](const QString&) { ++calls; });
    struct Case {
        int row;
        int selected;
    };
    // Rows outside the list follow valid ones, so -1 has to come from clearing the selection:
    // after row 2, asking for row 3 must not leave 2 selected.
    for (const Case c : {Case{1, 1}, Case{-1, -1}, Case{2, 2}, Case{3, -1}, Case{0, 0}}) {
        picker.selectRow(c.row);
        EXPECT_EQ(picker.selectedRow(), c.selected) << "row " << c.row;
    }
    EXPECT_EQ(calls, 0);
}

TEST(PickerTest, TheCallbackMayDestroyThePicker)
{
    // Allocated on the heap because the callback deletes it. The picker is its child and dies with
    // it while the Return key is still being handled, so the picker must not touch its own members
    // after calling back.
    auto* owner = new QWidget;
    QPointer<QWidget> watch = owner;
    auto* picker = new Picker(
        {"DE", "EN"}, [&](const QString&) { delete owner; }, owner);
    owner->resize(100, 100);
    picker->resize(100, 100);
    owner->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner));
    // Makes row 0 current so that Return has a row to pick.
    picker->setCurrentRow(0);
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_TRUE(watch.isNull());
}

// The header's language button: a select over a picker of the codes.
class SelectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        header.resize(300, 80);
        select = new Select(&header);
        select->setObjectName("languageButton");
        select->setText("EN");
        select->setGeometry(200, 10, 46, 25);
        picker = new Picker({"DE", "EN", "FR"}, [this](const QString& text) {
            picked.push_back(text);
            select->setText(text);
        });
        // Matches the field's initial "EN". Selecting from code does not invoke the callback, so
        // picked is still empty when a test starts.
        picker->selectRow(1);
        select->setInputView(picker);
        header.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    }

    // Closes a picker that a test left open, before the header and its child select are destroyed.
    void TearDown() override { select->closeInputView(); }

    QWidget header;
    Select* select = nullptr;
    Picker* picker = nullptr;
    std::vector<QString> picked;
};

TEST_F(SelectTest, ATapOpensThePickerBelowAndAPickClosesItAndShowsTheCode)
{
    EXPECT_FALSE(select->isInputViewShown());
    auto* button = header.findChild<Select*>("languageButton");
    ASSERT_EQ(button, select);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(select->isInputViewShown());
    EXPECT_TRUE(picker->isWindow());
    // Right under the field's bottom-left corner (a platform may add a window
    // margin of a few pixels).
    const QPoint under = select->mapToGlobal(QPoint(0, select->height()));
    // The distance is the sum of both axes: an offset of 3 across and 1 down gives 4 and still
    // passes.
    EXPECT_LE((picker->pos() - under).manhattanLength(), 4) << picker->pos().x() << "," << picker->pos().y();
    EXPECT_GE(picker->width(), select->width());
    // Every row must fit in the viewport without scrolling.
    for (int row = 0; row < picker->numberOfRows(); ++row) {
        EXPECT_TRUE(picker->viewport()->rect().contains(picker->visualItemRect(picker->item(row)))) << row;
    }

    // The fixture's callback sets the text but never closes the view, so the closing has to come
    // from the select and picker themselves.
    QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, centreOfRow(*picker, 0));
    EXPECT_EQ(picked, std::vector<QString>{"DE"});
    EXPECT_FALSE(select->isInputViewShown());
    EXPECT_EQ(select->text(), "DE");
}

TEST_F(SelectTest, KeysOpenThePickerAndClosingEndsIt)
{
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Down}) {
        QTest::keyClick(select, key);
        EXPECT_TRUE(select->isInputViewShown()) << key;
        // Each key must start from a closed view, otherwise the next check could pass on the
        // previous key's opening.
        select->closeInputView();
        EXPECT_FALSE(select->isInputViewShown()) << key;
    }
}

TEST_F(SelectTest, TheFieldIsNeverEditedNorSelected)
{
    select->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(select, "fr");
    QTest::keyClick(select, Qt::Key_Backspace);
    QTest::keyClick(select, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(select, Qt::Key_Left, Qt::ShiftModifier);
    QTest::mouseDClick(select, Qt::LeftButton);
    // The drag below should begin with the view closed, whatever the keys and double click did.
    select->closeInputView();
    // Drags from x 2 to x 40 across the 46 pixel wide field, a gesture that selects text in an
    // ordinary line edit.
    QTest::mousePress(select, Qt::LeftButton, {}, QPoint(2, 12));
    QTest::mouseMove(select, QPoint(40, 12));
    QTest::mouseRelease(select, Qt::LeftButton, {}, QPoint(40, 12));
    select->closeInputView();

    EXPECT_EQ(select->text(), "EN");
    EXPECT_FALSE(select->hasSelectedText());
    EXPECT_TRUE(select->isReadOnly());
    EXPECT_EQ(select->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_TRUE(picked.empty());
}

TEST_F(SelectTest, ALaterInputViewReplacesTheFirst)
{
    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(picker->isVisible());
    auto* other = new Picker({"IT"}, [](const QString&) {});
    // The first picker is open at this point and is still read on the next line, so the swap must
    // hide it without deleting it immediately.
    select->setInputView(other);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(select->inputView(), other);
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_TRUE(other->isVisible());
    select->closeInputView();
}

TEST(SelectWithoutInputViewTest, ATapDoesNothing)
{
    Select select;
    select.resize(46, 25);
    select.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&select));
    QTest::mouseClick(&select, Qt::LeftButton);
    EXPECT_FALSE(select.isInputViewShown());
}

}  // namespace
}  // namespace vardenix::components
