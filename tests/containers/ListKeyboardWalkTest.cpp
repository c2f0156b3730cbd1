// A person walking the screen's lists by keyboard: each stop shows the
// title of the card its control stands on, clear of the tab row above the
// list, and leaves a part of the next card in sight, so the list never looks
// as if it ended.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "components/Card.h"
#include "components/CustomScrollView.h"
#include "components/TabRow.h"
#include "controllers/Layer.h"
#include "controllers/MainViewController.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/containers/ScreenStates.h"

namespace vardenix::containers {
namespace {

using screentest::Publisher;
using screentest::ScreenHarness;

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    // The list lays out the rows a scroll brought into reach, and then keeps
    // the focused control in sight: the screen as it rests.
    for (int round = 0; round < 3; ++round) ScreenHarness::settle();
}

// The list `widget` scrolls in, and the outermost card it stands on there.
struct Place {
    components::CustomScrollView* list = nullptr;
    const components::Card* card = nullptr;
};

Place placeOf(QWidget& widget)
{
    Place place;
    for (QWidget* view = widget.parentWidget(); view; view = view->parentWidget()) {
        if (auto* list = qobject_cast<components::CustomScrollView*>(view)) {
            place.list = list;
            break;
        }
        if (const auto* card = qobject_cast<const components::Card*>(view)) place.card = card;
    }
    return place;
}

// The shown tab row's foot in the window; the top when there is none.
int tabRowFoot(QWidget& window)
{
    for (components::TabRow* row : window.findChildren<components::TabRow*>()) {
        if (row->isVisible()) return row->mapTo(&window, QPoint(0, row->height())).y();
    }
    return 0;
}

// The cards and texts of the list a person sees.
std::vector<const QWidget*> shownPieces(const components::CustomScrollView& list)
{
    std::vector<const QWidget*> pieces;
    for (const QWidget* piece : list.widget()->findChildren<QWidget*>()) {
        if (piece->isVisible() &&
            (qobject_cast<const components::Card*>(piece) || qobject_cast<const QLabel*>(piece))) {
            pieces.push_back(piece);
        }
    }
    return pieces;
}

// Whether the line `edge` of the list's view runs through a card or a text,
// a part of it on either side: what tells a person that more follows.
bool edgeCutsAPiece(const components::CustomScrollView& list, int edge)
{
    const QWidget* port = list.viewport();
    for (const QWidget* piece : shownPieces(list)) {
        const int top = piece->mapTo(port, QPoint(0, 0)).y();
        if (top + 1 < edge && edge < top + piece->height() - 1) return true;
    }
    return false;
}

// What stands near the line `edge` of the list's view, for a failure's
// message.
std::string near(const components::CustomScrollView& list, int edge)
{
    std::string text;
    const QWidget* port = list.viewport();
    for (const QWidget* piece : shownPieces(list)) {
        const int top = piece->mapTo(port, QPoint(0, 0)).y();
        if (top > edge + 40 || top + piece->height() < edge - 40) continue;
        text += " " + std::string(piece->metaObject()->className()) + "[" + std::to_string(top) + "," +
                std::to_string(top + piece->height()) + ")";
    }
    return text;
}

struct Walk {
    std::string what;
    Publisher publisher;
    controllers::Layer layer;
};

// Every stop of a round of Tab, and of Backtab, on the TCF lists of the
// stress publisher at base 14 and 22 with every card open: a control in a
// card stops with the card's top in sight under the tab row (where the two
// fit together), and, the list scrolled part way, the view's edge the walk
// moves towards runs through a card or a text rather than along a gap.
TEST(ListKeyboardWalkTest, EveryStopShowsItsCardsTitleAndAPartOfTheNextCard)
{
    // The sample TCF publisher with a list long enough to scroll through
    // many cards: its vendors again and again, under names of many lengths.
    const Publisher sample{"tcf-sample", [](const std::string& language) {
                               models::ViewData data = screentest::sampleTcf(language);
                               const auto vendors = data.tcfData.vendors;
                               for (std::int32_t round = 1; round < 12; ++round) {
                                   for (auto vendor : vendors) {
                                       vendor.id += 100 * round;
                                       vendor.name += ' ';
                                       vendor.name.append(static_cast<std::size_t>(round * 3 % 17), 'x');
                                       data.tcfData.vendors.push_back(vendor);
                                   }
                               }
                               return data;
                           }};
    const std::vector<Walk> walks = {
        {"vendors, base 14", screentest::stress(sample, 14), controllers::Layer::SECOND_VENDORLIST},
        {"vendors, base 22", screentest::stress(sample, 22), controllers::Layer::SECOND_VENDORLIST},
        {"purposes, base 22", screentest::stress(sample, 22), controllers::Layer::SECOND_PURPOSE},
    };
    for (const Walk& walk : walks) {
        for (const bool backwards : {false, true}) {
            SCOPED_TRACE(walk.what + (backwards ? ", Backtab" : ", Tab"));
            ScreenHarness screen(walk.publisher.data("en"));
            QWidget& window = screen.show();
            screen.controller().setCurrentLayer(walk.layer);
            ScreenHarness::settle();
            screentest::expandEveryCard(window);
            screentest::endMotion(window);
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();

            int listStops = 0;
            QWidget* first = nullptr;
            for (int step = 0; step < 600; ++step) {
                press(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
                QWidget* stop = QApplication::focusWidget();
                ASSERT_NE(stop, nullptr);
                if (stop == first) break;
                if (!first) first = stop;
                const Place place = placeOf(*stop);
                if (!place.list || !place.card) continue;
                ++listStops;
                const QWidget* port = place.list->viewport();
                const int cardTop = place.card->mapTo(port, QPoint(0, 0)).y();
                const int stopFoot = stop->mapTo(port, QPoint(0, stop->height())).y();
                const std::string where = "stop " + std::to_string(step) + " " + stop->metaObject()->className() +
                                          " at " + std::to_string(stop->mapTo(port, QPoint(0, 0)).y()) + "+" +
                                          std::to_string(stop->height()) + " in a card at " + std::to_string(cardTop) +
                                          ", the list at " + std::to_string(place.list->verticalScrollBar()->value()) +
                                          " of " + std::to_string(place.list->verticalScrollBar()->maximum());
                EXPECT_LE(stopFoot, port->height()) << where;

                // The title is read with the control wherever the two fit.
                if (stopFoot - cardTop + 2 * components::CustomScrollView::revealMargin <= port->height()) {
                    EXPECT_GE(cardTop, 0) << where;
                    EXPECT_GE(place.card->mapTo(&window, QPoint(0, 0)).y(), tabRowFoot(window)) << where;
                }
                const QScrollBar* bar = place.list->verticalScrollBar();
                // The edge the walk moves towards, the list scrolled part way.
                if (bar->value() > 0 && bar->value() < bar->maximum()) {
                    EXPECT_TRUE(edgeCutsAPiece(*place.list, backwards ? 0 : port->height()))
                        << where << " at " << bar->value() << " in " << port->height() << ":"
                        << near(*place.list, backwards ? 0 : port->height());
                }
            }
            EXPECT_GT(listStops, 10);
        }
    }
}

}  // namespace
}  // namespace vardenix::containers
