// The tab row shared by the panes with tabs: N tabs sharing the width, the
// underline one tab wide under the selected tab, and a signal for a person's
// choice only.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "components/LayoutCheck.h"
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

// Tab titles are always whole: at base size 22, and with the long titles
// of a stress publisher, the tabs once read "Categori…" and "Services…". A
// title too wide for its tab takes more lines and the row grows to it; only
// a word too wide makes the titles smaller, all at one size, never under
// 11 pixels; a word too wide even then breaks inside itself.
TEST(TabRowTest, TitlesWrapWholeAndTheRowGrowsToTheTallest)
{
    struct Case {
        const char* name;
        int pixels;
        std::vector<std::string> titles;
        bool wraps;
        int size;  // the titles' pixel size
    };
    const Case cases[] = {
        {"base 22 in English", 22, {"Categories", "Services"}, false, 22},
        {"base 22 in German", 22, {"Kategorien", "Dienste"}, false, 22},
        {"a long title at base 22", 22, {"Kategorien und Zwecke", "Dienste"}, true, 22},
        {"a long title at 11 px",
         11,
         {"Categories of every service that this app uses, all of them", "Services"},
         true,
         11},
        {"a word too wide at base 22", 22, {"Datenschutzeinstellungen", "Dienste"}, false, 0},
        {"a word too wide even at 11 px", 14, {"Datenverarbeitungsvereinbarungen und mehr", "Dienste"}, true, 11},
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
        WrappingTabBar* bar = row->tabBar();
        const int size = bar->font().pixelSize();
        if (c.size > 0) {
            EXPECT_EQ(size, c.size);
        } else {
            // Smaller, and the largest size at which the long word fits.
            EXPECT_LT(size, c.pixels);
            EXPECT_GE(size, TabRow::minimumTitlePixels);
            QFont larger = bar->font();
            larger.setPixelSize(size + 1);
            EXPECT_GT(QFontMetrics(larger).horizontalAdvance(bar->tabText(0)), bar->titleRect(0).width());
        }
        const QFontMetrics metrics(bar->font());
        // Every title's lines within its tab, the tabs as tall as the tallest.
        int tallest = 0;
        for (int i = 0; i < bar->count(); ++i) {
            const QSize need = WrappingTabBar::titleSize(bar->font(), bar->tabText(i), bar->titleRect(i).width());
            EXPECT_LE(need.width(), bar->titleRect(i).width());
            EXPECT_LE(need.height(), bar->titleRect(i).height());
            tallest = std::max(tallest, need.height());
        }
        EXPECT_EQ(row->tabHeight(), std::max(TabRow::tabBarHeight, std::max(tallest, metrics.height())));
        EXPECT_EQ(tallest > metrics.height() + 1, c.wraps);
        EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
        EXPECT_EQ(row->height(), row->tabHeight() + TabRow::lineGap + TabRow::underlineHeight);
        // The layout check finds every title whole.
        const components::LayoutReport report = components::checkLayout(stage.window);
        EXPECT_TRUE(report.ok()) << report.line();
    }
}

}  // namespace
}  // namespace vardenix::components
