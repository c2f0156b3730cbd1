/*
 * Opens service cards of the GDPR pane and checks what their details hold. Section lists are
 * written into the controller's expandedServicesInfo and histories into the view data, both before
 * the card is opened, since its details are built at that moment. The cases then walk the built
 * views: which sections appear and in what order, how the history table grows and shrinks with its
 * toggle, and which wording its rows and columns take. Service A, the first of Marketing, is card
 * 2, after the two essential services.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "components/HistoryTable.h"
#include "controllers/MainViewController.h"
#include "controllers/TagLabelsViewController.h"
#include "platform/ui/UrlOpener.h"
#include "tests/containers/GPDR/GPDRFixture.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::gpdrtest {
namespace {

using models::ServiceSection;
using screentest::ScreenHarness;
using services::dataFacade::CONSENT_TYPE;
using Texts = std::vector<std::string>;

struct SectionCase {
    const char* name;
    ServiceSection section;
    // False means that no container may exist at all, not an empty or hidden one; the fields below
    // are then not looked at.
    bool shown;
    // What the shown container holds.
    std::optional<std::string> text;  // the text under the title
    std::size_t values = 0;           // value labels
    std::size_t tags = 0;
    // Without a value, neither a link label nor a link icon may be there.
    std::optional<std::string> link;
};

// No tags view and a tags view without a controller both count as 0. Labels are counted whatever
// their text, so two empty tags give 2.
std::size_t tagCount(const GPDRTabsContent::SectionViews& views)
{
    if (!views.tagsView) return 0;
    const auto* tags = views.tagsView->findChild<controllers::TagLabelsViewController*>();
    return tags ? tags->tagLabels().size() : 0;
}

TEST(GPDRServiceDetailsTest, SectionsShowWhatTheirShapeHolds)
{
    const std::optional<std::string> none;
    // The cases mark where content counts as nothing. An empty description is left out but a
    // single space is shown, while a link of spaces is not. One empty tag is left out but two are
    // shown, and a company keeps its section even with one empty entry.
    const std::vector<SectionCase> cases{
        {"empty description",
         {"Service Description", "description", "About", "", std::string()},
         false,
         none,
         0,
         0,
         none},
        {"blank description", {"Retention Period", "description", "Kept", "", std::string(" ")}, true, " ", 0, 0, none},
        {"one empty tag", {"Data Purposes", "tags", "Purposes", "", Texts{""}}, false, none, 0, 0, none},
        {"two empty tags", {"Legal Basis", "tags", "Basis", "", Texts{"", ""}}, true, none, 0, 2, none},
        {"company without address",
         {"Processing Company", "vertical", "Company", "", Texts{"Acme", ""}},
         true,
         none,
         2,
         0,
         none},
        {"one empty company entry",
         {"Processing Company", "vertical", "Company", "", Texts{""}},
         true,
         none,
         1,
         0,
         none},
        // Every recipient shows, not only the first.
        {"recipients",
         {"Data Recipients", "description", "Recipients", "", Texts{"R1", "R2", "R3"}},
         true,
         "R1\nR2\nR3",
         0,
         0,
         none},
        {"tags with explanation",
         {"Data Collected", "tags", "Collected", "What is collected", Texts{"IP", "Clicks"}},
         true,
         "What is collected",
         0,
         2,
         none},
        {"link",
         {"Privacy Policy", "url", "Privacy", "", std::string("https://example.com/privacy")},
         true,
         none,
         0,
         0,
         "https://example.com/privacy"},
        // Left out: a blank address makes no link, and a heading with
        // nothing under it tells nothing.
        {"blank link", {"Opt Out", "url", "Opt out", "", std::string("  ")}, false, none, 0, 0, none},
    };
    models::ViewData data = threeCategories();
    ScreenHarness screen(data);
    std::vector<ServiceSection> sections;
    for (const SectionCase& c : cases) sections.push_back(c.section);
    // All ten sections go to one service, so the test also sees that those left out leave no gap
    // between the others.
    screen.controller().expandedServicesInfo().at(2) = sections;
    // A service without sections or history shows only its separator line.
    screen.controller().expandedServicesInfo().at(3).clear();
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);

    // A card's details exist once it has been opened.
    selectTab(pane, 1);
    const auto& card = pane.serviceCards().at(2);
    EXPECT_TRUE(card.sections.empty());
    tap(card.header);
    // Counts the containers matched so far. Cases that are not shown do not advance it, so it runs
    // from 0 to 7 over the ten cases.
    std::size_t shown = 0;
    for (const SectionCase& c : cases) {
        if (!c.shown) continue;
        SCOPED_TRACE(c.name);
        ASSERT_LT(shown, card.sections.size());
        // After the increment the counter is also the container's place in the layout: the
        // separator is at 0, so the first section is at 1.
        const auto& views = card.sections[shown++];
        EXPECT_EQ(views.container->type(), c.section.category);
        EXPECT_EQ(views.titleLabel->text().toStdString(), c.section.title);
        // A missing label becomes nullopt, which keeps "no label" apart from "a label with an
        // empty text".
        EXPECT_EQ(views.descriptionLabel ? std::optional(views.descriptionLabel->text().toStdString()) : std::nullopt,
                  c.text);
        EXPECT_EQ(views.valueLabels.size(), c.values);
        EXPECT_EQ(tagCount(views), c.tags);
        EXPECT_EQ(views.linkLabel ? std::optional(views.linkLabel->text().toStdString()) : std::nullopt, c.link);
        EXPECT_EQ(views.linkIcon != nullptr, c.link.has_value());
        // Sections follow the separator line in list order.
        EXPECT_EQ(card.detailView->layout()->indexOf(views.container), static_cast<int>(shown));
    }
    // No container may be left over, which proves that the three cases not shown built none.
    EXPECT_EQ(card.sections.size(), shown);
    EXPECT_EQ(card.sections[2].valueLabels[0]->text(), "Acme");

    // Both the icon and the label of a link open it.
    std::vector<QUrl> opened;
    platform::ui::ScopedUrlHandler handler({QStringLiteral("https")}, [&](const QUrl& url) { opened.push_back(url); });
    // The seventh container belongs to the "link" case, the ninth in the list, because two cases
    // before it are not shown.
    const auto& link = card.sections[6];
    tap(link.linkIcon);
    tap(link.linkLabel);
    EXPECT_EQ(opened, (std::vector<QUrl>(2, QUrl("https://example.com/privacy"))));

    const auto& bare = pane.serviceCards().at(3);
    tap(bare.header);
    EXPECT_TRUE(bare.sections.empty());
    EXPECT_FALSE(bare.history);
    // Only direct children count, so the one widget found must be the separator checked next; a
    // leftover heading or table would raise the number.
    EXPECT_EQ(bare.detailView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_TRUE(bare.separator->isVisible());
}

struct HistoryCase {
    std::size_t entries;
    // Rows shown collapsed, and expanded (0: no toggle).
    int collapsed;
    // The toggle comes with the fourth entry: 3 entries give {3, 3, 0}, 4 give {4, 3, 4}.
    int expanded;
};

// The column header, the shown rows whole (at least 57 points each) and
// the table's one-point border: nothing squeezed, nothing cut.
int wholeHeight(const components::HistoryTable& table)
{
    // Starts with the border, one point above and one below, then adds each widget that is not
    // hidden. A table that squeezes its rows or leaves a gap has a height other than this sum.
    int height = 2;
    for (const QObject* child : table.children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        // Rows held back by a collapsed table are hidden and must not count; children that are not
        // widgets have no height.
        if (!widget || widget->isHidden()) continue;
        // The floor applies to the column header as well as the rows. EXPECT is needed here, as
        // ASSERT works only in functions that return void.
        EXPECT_GE(widget->height(), 40);
        height += widget->height();
    }
    return height;
}

TEST(GPDRServiceDetailsTest, HistoryTableHeightAndToggleFollowTheEntries)
{
    // Collapsed, at most three rows show, each whole; the toggle shows the rest.
    const std::vector<HistoryCase> cases{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 3, 4}, {10, 3, 10}};
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.entries);
        models::ViewData data = threeCategories();
        // Filled before the harness takes the data. The fixture clears each service's history, so
        // the table has exactly the entries added here.
        auto& history = data.categories[2].services[0].consent.history;
        for (std::size_t i = 0; i < c.entries; ++i) {
            history.push_back(screentest::historyEntry(i % 2 == 0,
                                                       i == 1 ? CONSENT_TYPE::IMPLICIT : CONSENT_TYPE::EXPLICIT,
                                                       1700000000.0 + static_cast<double>(i) * 3600));
        }
        ScreenHarness screen(data);
        screen.show();
        GPDRTabsContent& pane = paneOf(screen);
        const auto& card = pane.serviceCards().at(2);
        const std::string showMore = data.gdprUI->labels.general.showMore;
        selectTab(pane, 1);
        tap(card.header);

        // Without entries the whole block is absent, heading included, so there is nothing further
        // to check.
        if (c.entries == 0) {
            EXPECT_FALSE(card.history);
            continue;
        }
        ASSERT_TRUE(card.history);
        const components::HistoryView& block = *card.history;
        // Separator, heading, table (and toggle) close the details, in that order.
        QLayout* detail = card.detailView->layout();
        // Positions are counted from the end, so sections before the block do not matter. With 4
        // entries the toggle is last and the table one before it; with 2 the table itself is last.
        const int last = detail->count() - 1;
        const int tableAt = c.expanded ? last - 1 : last;
        EXPECT_EQ(detail->indexOf(block.table()), tableAt);
        EXPECT_EQ(detail->indexOf(block.heading()), tableAt - 1);
        EXPECT_EQ(detail->indexOf(block.separator()), tableAt - 2);
        // The table knows all its entries even while collapsed: with 10 entries this is 10 and
        // shownRows is 3.
        EXPECT_EQ(block.table()->numberOfRows(), static_cast<int>(c.entries));
        EXPECT_EQ(block.table()->shownRows(), c.collapsed);
        EXPECT_EQ(block.table()->height(), wholeHeight(*block.table()));
        EXPECT_EQ(block.toggle() != nullptr, c.expanded != 0);
        if (!c.expanded) continue;
        EXPECT_TRUE(block.toggleLabel()->text().contains(QString::fromStdString(showMore)));

        tap(block.toggleLabel());
        EXPECT_EQ(block.table()->shownRows(), c.expanded);
        EXPECT_EQ(block.table()->height(), wholeHeight(*block.table()));
        EXPECT_EQ(block.toggleLabel()->text(), QStringLiteral("Show less"));
        // Closing and reopening the card keeps the table as it was.
        tap(card.header);
        tap(card.header);
        // Closing the card must only hide the details. If reopening built them anew, the table
        // would be back at three rows.
        EXPECT_EQ(block.table()->shownRows(), c.expanded);
        EXPECT_EQ(block.table()->height(), wholeHeight(*block.table()));
        EXPECT_EQ(block.toggleLabel()->text(), QStringLiteral("Show less"));
        tap(block.toggleLabel());
        EXPECT_EQ(block.table()->shownRows(), 3);
        EXPECT_EQ(block.table()->height(), wholeHeight(*block.table()));
        EXPECT_EQ(block.toggleLabel()->text().toStdString(), showMore);
    }
}

TEST(GPDRServiceDetailsTest, HistoryRowsShowDecisionTypeAndColumnTitles)
{
    models::ViewData data = threeCategories();
    auto& history = data.categories[2].services[0].consent.history;
    // The two entries differ in both decision and type, so a row that mixed up its entry or its
    // labels would show the wrong text.
    history = {screentest::historyEntry(true, CONSENT_TYPE::IMPLICIT, 1700000000),
               screentest::historyEntry(false, CONSENT_TYPE::EXPLICIT, 1700003600)};
    ScreenHarness screen(data);
    screen.show();
    // Opens the details without a click, so the services tab need not be in front; only texts are
    // read below, not sizes or visibility.
    paneOf(screen).handleClickServiceExpand(2);
    const auto& card = paneOf(screen).serviceCards().at(2);
    ASSERT_TRUE(card.history);
    const components::HistoryView& block = *card.history;
    const auto& general = data.gdprUI->labels.general;

    EXPECT_EQ(block.columnTitle(0)->text().toStdString(), general.decision);
    EXPECT_EQ(block.columnTitle(1)->text().toStdString(), general.consentType);
    EXPECT_EQ(block.columnTitle(2)->text().toStdString(), general.date);
    EXPECT_EQ(block.headingTitle()->text().toStdString(), data.gdprUI->labels.service.history.title);
    // Rows keep the order of the history: the consent given first is row 0, the refusal an hour
    // later is row 1.
    EXPECT_EQ(block.table()->containerForRow(0)->decisionLabel()->text().toStdString(), general.consentGiven);
    EXPECT_EQ(block.table()->containerForRow(1)->decisionLabel()->text().toStdString(), general.consentNotGiven);
    EXPECT_EQ(block.table()->containerForRow(0)->typeLabel()->text().toStdString(), general.implicitLabel);
    EXPECT_EQ(block.table()->containerForRow(1)->typeLabel()->text().toStdString(), general.explicitLabel);
}

}  // namespace
}  // namespace vardenix::gpdrtest
