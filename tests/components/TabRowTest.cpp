// The tab row shared by the panes with tabs: N tabs sharing the width, the
// underline one tab wide under the selected tab, and a signal for a person's
// choice only.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "components/TabRow.h"
#include "tests/containers/TCF/TCFCardsFixture.h"

namespace vardenix::components {
namespace {

using tcfcardstest::CardsWorld;
using tcfcardstest::Stage;

struct TabCase {
    std::vector<std::string> titles;
    int initial;
};

TEST(TabRowTest, TabsShareTheWidthAndTheUnderlineFollowsAPersonsChoice)
{
    for (const TabCase& c : {TabCase{{"Categories", "Services"}, 0}, TabCase{{"Purposes", "Vendors"}, 1},
                             TabCase{{"One", "Two", "Three"}, 0}, TabCase{{"One", "Two", "Three"}, 2}}) {
        const int tabs = static_cast<int>(c.titles.size());
        SCOPED_TRACE(std::to_string(tabs) + " tabs from " + std::to_string(c.initial));
        CardsWorld world;
        auto* row = new TabRow(world.state, c.titles, c.initial);
        Stage stage(row);
        QTabBar* bar = row->tabBar();
        // The screen's margins on both sides.
        EXPECT_EQ(bar->x(), 16);
        EXPECT_EQ(bar->width(), stage.window.width() - 32);
        // The tabs are as tall as a line of their font (descenders whole), and
        // never lower than the least height.
        EXPECT_GE(row->tabHeight(), TabRow::tabBarHeight);
        EXPECT_GE(row->tabHeight(), bar->fontMetrics().height());
        EXPECT_EQ(bar->height(), row->tabHeight());
        EXPECT_EQ(row->height(), row->tabHeight() + TabRow::lineGap + TabRow::underlineHeight);
        const double tabWidth = static_cast<double>(bar->width()) / tabs;
        EXPECT_EQ(row->underline()->width(), bar->width() / tabs);
        EXPECT_EQ(row->currentIndex(), c.initial);
        EXPECT_NEAR(row->underline()->x() - bar->x(), c.initial * tabWidth, 1.0);

        QSignalSpy chosen(row, &TabRow::currentChanged);
        for (int index = tabs - 1; index >= 0; --index) {
            if (index == row->currentIndex()) continue;
            const int before = static_cast<int>(chosen.count());
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
            ASSERT_EQ(chosen.count(), before + 1);
            EXPECT_EQ(chosen.last().at(0).toInt(), index);
            EXPECT_NEAR(row->underlineTarget(), index * tabWidth, 1.0);
            QTRY_VERIFY(!row->isSliding());
            EXPECT_NEAR(row->underline()->x() - bar->x(), index * tabWidth, 1.0);
            EXPECT_NEAR(bar->tabRect(index).width(), tabWidth, 1.0);
        }

        // The program's choice moves the underline but tells nobody.
        const int count = static_cast<int>(chosen.count());
        row->select(tabs - 1);
        row->select(tabs);
        row->select(-1);
        EXPECT_EQ(chosen.count(), count);
        EXPECT_EQ(row->currentIndex(), tabs - 1);
        QTRY_VERIFY(!row->isSliding());
        EXPECT_NEAR(row->underline()->x() - bar->x(), (tabs - 1) * tabWidth, 1.0);

        // A narrower screen: the underline is under the tab at once.
        stage.window.resize(300, 900);
        Stage::settle();
        EXPECT_FALSE(row->isSliding());
        EXPECT_EQ(row->underline()->width(), bar->width() / tabs);
        EXPECT_NEAR(row->underline()->x() - bar->x(), (tabs - 1) * static_cast<double>(bar->width()) / tabs, 1.0);
    }
}

// Tab titles are whole wherever half their size lets them be: at base size
// 22 the tabs once read "Categori…" and "Services…". A title too wide for
// its tab makes every tab's title smaller, all at one size, the largest at
// which each fits; one too long even at half size ends in an ellipsis.
TEST(TabRowTest, TitlesShrinkTogetherToTheLargestSizeThatFits)
{
    struct Case {
        const char* name;
        int pixels;
        std::vector<std::string> titles;
        bool shrinks;
        bool whole;
    };
    const Case cases[] = {
        {"base 22 in English", 22, {"Categories", "Services"}, false, true},
        {"base 22 in German", 22, {"Kategorien", "Dienste"}, false, true},
        {"a long title at base 22", 22, {"Kategorien und Zwecke", "Dienste"}, true, true},
        {"too long even at half size",
         14,
         {"Categories of every service that this app uses, all of them", "Services"},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardsWorld world;
        QFont bold("DejaVu Sans");
        bold.setPixelSize(c.pixels);
        bold.setBold(true);
        const models::FontTheme& fonts = world.state.fontTheme();
        world.state.setFontTheme({fonts.regularTitle, fonts.regularBody, fonts.regularSmall, fonts.regularTiny,
                                  fonts.boldTitle, bold, fonts.boldSmall, fonts.boldTiny});
        auto* row = new TabRow(world.state, c.titles, 0);
        Stage stage(row);
        QTabBar* bar = row->tabBar();
        const int size = bar->font().pixelSize();
        EXPECT_EQ(size < c.pixels, c.shrinks);
        EXPECT_GE(size, (c.pixels + 1) / 2);
        const QFontMetrics metrics(bar->font());
        bool whole = true;
        for (int i = 0; i < bar->count(); ++i) {
            whole = whole && metrics.horizontalAdvance(bar->tabText(i)) <= bar->tabRect(i).width();
        }
        EXPECT_EQ(whole, c.whole);
        if (c.shrinks && c.whole) {
            // One pixel larger, some title would not fit.
            QFont larger = bar->font();
            larger.setPixelSize(size + 1);
            const QFontMetrics largerMetrics(larger);
            bool fitsLarger = true;
            for (int i = 0; i < bar->count(); ++i) {
                fitsLarger =
                    fitsLarger && largerMetrics.horizontalAdvance(bar->tabText(i)) + 4 <= bar->tabRect(i).width();
            }
            EXPECT_FALSE(fitsLarger);
        }
    }
}

}  // namespace
}  // namespace vardenix::components
