/*
 * Runs a whole screen through a ScreenHarness and checks how its GPDRTabsContent pane lays out,
 * opens and links the cards of its two tabs. Tests that vary the data edit their ViewData before
 * handing it to the harness, then show the screen and fetch the pane. Actions go in as taps or
 * direct handler calls, and results are read back from the widgets and from the controller's
 * toggledCategories and toggledServices flags, which must agree. Service rows exist only once
 * their category card has opened, so tests open cards before reading rows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <functional>

#include "components/ExpandArrow.h"
#include "components/Select.h"
#include "containers/Header.h"
#include "containers/ScreenLayout.h"
#include "controllers/MainViewController.h"
#include "models/Theme.h"
#include "tests/containers/GPDR/GPDRFixture.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::gpdrtest {
namespace {

using components::SwitchKind;
using screentest::ScreenHarness;

TEST(GPDRTabsContentTest, OpensOnTheCategoriesTabAndSwitchesTabsOnAPersonsChoice)
{
    ScreenHarness screen(threeCategories());
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    // The expected tab titles come from the controller's own data, so the check holds for whatever
    // labels the fixture supplies.
    const auto& tabs = screen.controller().data().gdprUI->secondLayer.tabs;

    ASSERT_EQ(pane.segmentedControl()->count(), 2);
    EXPECT_EQ(pane.segmentedControl()->tabText(0).toStdString(), tabs.categories.label);
    EXPECT_EQ(pane.segmentedControl()->tabText(1).toStdString(), tabs.services.label);
    EXPECT_EQ(pane.segmentedControl()->currentIndex(), 0);
    EXPECT_TRUE(pane.switchScrollView()->isVisible());
    EXPECT_FALSE(pane.secondSwitchScrollView()->isVisible());
    // 20 for the tabs (a line of their font when taller), 7 to the line, 2 of it.
    EXPECT_EQ(pane.segmentedControlContainer()->height(),
              std::max(20, pane.segmentedControl()->fontMetrics().height()) + 9);
    // The tab row hangs under the header through the pane's own constraint.
    EXPECT_EQ(screen.controller().screenLayout()->paneTop(), pane.topConstraint());

    // With two equal tabs the second one starts at half the control's width: a control 300 wide
    // gives an underline offset of 150. Going back to the first tab must bring the offset to 0.
    const double half = pane.segmentedControl()->width() * 0.5;
    selectTab(pane, 1);
    EXPECT_FALSE(pane.switchScrollView()->isVisible());
    EXPECT_TRUE(pane.secondSwitchScrollView()->isVisible());
    EXPECT_DOUBLE_EQ(pane.segmentedUnderlineLeftConstant(), half);

    selectTab(pane, 1);  // already selected: nothing happens
    EXPECT_TRUE(pane.secondSwitchScrollView()->isVisible());
    selectTab(pane, 0);
    EXPECT_TRUE(pane.switchScrollView()->isVisible());
    EXPECT_FALSE(pane.secondSwitchScrollView()->isVisible());
    EXPECT_DOUBLE_EQ(pane.segmentedUnderlineLeftConstant(), 0.0);
}

// Pins the numbering that the cards share with the controller's toggle flags: category cards count
// categories, while service cards count services straight through all categories.
TEST(GPDRTabsContentTest, CardsCarryTheirCategoryAndServiceIndexes)
{
    ScreenHarness screen(threeCategories());
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);

    const auto& categories = pane.categoryCards();
    ASSERT_EQ(categories.size(), 3U);
    // A card builds its service rows when it first opens.
    for (const auto& card : categories) EXPECT_TRUE(card.rows.empty());
    openEveryCategoryCard(pane);
    // Expected values by category index. The 0 is the empty category, which keeps its card and its
    // place in the numbering although opening it yields no rows.
    const std::vector<std::size_t> rows{2, 0, 3};
    const std::vector<std::string> slugs{"essential", "empty", "marketing"};
    const std::vector<std::string> labels{"Essential", "Empty", "Marketing"};
    for (std::size_t i = 0; i < categories.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& card = categories[i];
        EXPECT_EQ(card.categoryIndex, i);
        // The layout position must equal the category index, so nothing may be laid out before or
        // between the cards.
        EXPECT_EQ(pane.switchStackView()->layout()->indexOf(card.card), static_cast<int>(i));
        EXPECT_EQ(card.titleLabel->text().toStdString(), labels[i]);
        EXPECT_EQ(card.rows.size(), rows[i]);
        EXPECT_EQ(card.categorySwitch->type(), SwitchKind::Category);
        EXPECT_EQ(card.categorySwitch->categorySlug(), slugs[i]);
        EXPECT_EQ(card.categorySwitch->serviceId(), "");
        EXPECT_FALSE(card.categorySwitch->isChildren());
        // The identifier is the visible label plus a suffix, so category 2 gives "MarketingRadio".
        // Renaming a category therefore changes the identifier too.
        EXPECT_EQ(card.categorySwitch->accessibilityIdentifier().toStdString(), labels[i] + "Radio");
        for (const auto& row : card.rows) {
            EXPECT_EQ(row.childSwitch->type(), SwitchKind::Service);
            EXPECT_TRUE(row.childSwitch->isChildren());
            EXPECT_EQ(row.childSwitch->categorySlug(), slugs[i]);
        }
    }

    // Five service cards, counted on across categories; the empty category
    // still advances the category index.
    const auto& services = pane.serviceCards();
    ASSERT_EQ(services.size(), 5U);
    const std::vector<std::string> ids{"E1", "E2", "A", "B", "C"};
    // Maps a service card to its category. Card 2 is service A, the first of category 2; the value
    // 1 never appears because the empty category has no services to give cards to.
    const std::vector<std::size_t> categoryOf{0, 0, 2, 2, 2};
    for (std::size_t j = 0; j < services.size(); ++j) {
        SCOPED_TRACE(j);
        const auto& card = services[j];
        EXPECT_EQ(card.serviceIndex, j);
        EXPECT_EQ(pane.secondSwitchStackView()->layout()->indexOf(card.card), static_cast<int>(j));
        EXPECT_EQ(card.categoryIndex, categoryOf[j]);
        EXPECT_EQ(card.categoryLabel->text().toStdString(), labels[categoryOf[j]]);
        EXPECT_EQ(card.serviceSwitch->serviceId(), ids[j]);
        EXPECT_EQ(card.serviceSwitch->categorySlug(), slugs[categoryOf[j]]);
        EXPECT_EQ(card.serviceSwitch->type(), SwitchKind::Service);
        // isChildren tells apart the two switches of one service: true on the row inside a
        // category card, false on the service card. Both have the Service type, so the type alone
        // can't.
        EXPECT_FALSE(card.serviceSwitch->isChildren());
        EXPECT_EQ(card.serviceSwitch->accessibilityIdentifier().toStdString(),
                  card.nameLabel->text().toStdString() + "Radio");
        EXPECT_TRUE(card.detailView->isHidden());
    }
    // The controller-id row follows the last card.
    ASSERT_TRUE(pane.controllerIdRow().has_value());
    // Five cards take positions 0 to 4, which leaves 5 for the row.
    EXPECT_EQ(pane.secondSwitchStackView()->layout()->indexOf(pane.controllerIdRow()->row), 5);
    EXPECT_EQ(pane.controllerIdRow()->valueLabel->text(), "controller-1");
}

TEST(GPDRTabsContentTest, WithoutAControllerIdTheServicesTabEndsWithTheLastCard)
{
    models::ViewData data = threeCategories();
    data.controllerId.clear();
    // Keeps only the essential category with E1 and E2, hence the two service cards expected
    // below.
    data.categories.resize(1);
    ScreenHarness screen(data);
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    EXPECT_FALSE(pane.controllerIdRow().has_value());
    EXPECT_EQ(pane.serviceCards().size(), 2U);
    // Looks for the widget by object name as well, so a row that was built but not reported by
    // controllerIdRow() would still be caught.
    EXPECT_EQ(pane.secondSwitchStackView()->findChild<QWidget*>("controllerIdRow"), nullptr);
}

// One category to build and the state its switch must start in. Each element of statuses becomes
// one service with that consent; an empty list makes a category without services.
struct StartCase {
    const char* name;
    bool essential;
    std::vector<bool> statuses;
    bool categoryOn;
};

TEST(GPDRTabsContentTest, CategorySwitchStartsOnWhenEssentialOrAnyServiceConsented)
{
    const std::vector<StartCase> cases{
        {"essential, nothing consented", true, {false, false}, true},
        {"one of three consented", false, {true, false, false}, true},
        {"nothing consented", false, {false, false}, false},
        {"empty", false, {}, false},
        {"empty essential", true, {}, true},
    };
    models::ViewData data = threeCategories();
    // Copied by value, so the template service stays usable after the categories are cleared on
    // the next line.
    const Service model = sampleService(data);
    data.categories.clear();
    for (std::size_t c = 0; c < cases.size(); ++c) {
        // Slugs and service ids are built from the indexes to keep them unique across cases: case
        // 1 has slug "c1" and services "c1s0", "c1s1" and "c1s2".
        const std::string slug = "c" + std::to_string(c);
        std::vector<Service> services;
        for (std::size_t s = 0; s < cases[c].statuses.size(); ++s) {
            services.push_back(serviceLike(model, slug + "s" + std::to_string(s), "Service", slug, cases[c].statuses[s],
                                           cases[c].essential));
        }
        // The case name doubles as the category's label. Cases are appended in order, so index c
        // means the same in cases, in data.categories and in categoryCards().
        data.categories.push_back(Category::make("", cases[c].essential, false, cases[c].name, services, slug));
    }
    ScreenHarness screen(data);
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    const models::Theme& theme = screen.controller().screenState().theme();

    // The category switches start right before any row is built.
    for (std::size_t c = 0; c < cases.size(); ++c) {
        EXPECT_EQ(pane.categoryCards().at(c).categorySwitch->isOn(), cases[c].categoryOn) << cases[c].name;
    }
    openEveryCategoryCard(pane);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].name);
        const auto& card = pane.categoryCards().at(c);
        // Checked a second time because building the rows must not recompute the switch into
        // another state. The essential case with nothing consented would show it: its switch is on
        // while both of its rows are off.
        EXPECT_EQ(card.categorySwitch->isOn(), cases[c].categoryOn);
        EXPECT_EQ(card.categorySwitch->isEnabled(), !cases[c].essential);
        // Essential or not, a switch has the theme's colours; a disabled one draws the grey.
        EXPECT_EQ(card.categorySwitch->onTintColor(), theme.brandSecondaryColor);
        EXPECT_EQ(card.categorySwitch->disabledTintColor(), theme.fontTertiaryColor);
        ASSERT_EQ(card.rows.size(), cases[c].statuses.size());
        for (std::size_t s = 0; s < card.rows.size(); ++s) {
            EXPECT_EQ(card.rows[s].childSwitch->isOn(), cases[c].statuses[s]);
            EXPECT_EQ(card.rows[s].childSwitch->isEnabled(), !cases[c].essential);
            EXPECT_EQ(card.rows[s].childSwitch->onTintColor(), theme.brandSecondaryColor);
            EXPECT_EQ(card.rows[s].childSwitch->disabledTintColor(), theme.fontTertiaryColor);
        }
    }
    for (const auto& card : pane.serviceCards()) {
        // The card's categoryIndex is used directly on the local data, which works because the
        // harness was given the categories in this same order.
        const auto& category = data.categories[card.categoryIndex];
        EXPECT_EQ(card.serviceSwitch->isEnabled(), !category.isEssential);
    }
}

// The closed and open presentation of a card's hidden part.
void expectOpen(QWidget* hidden, const components::ExpandArrow* arrow, bool open)
{
    // isHidden() reads the widget's own state, not whether it is on screen, so the check also
    // works for a card on the tab that is not showing.
    EXPECT_EQ(hidden->isHidden(), !open);
    EXPECT_DOUBLE_EQ(utils::alpha(*hidden), open ? 1.0 : 0.0);
    EXPECT_EQ(hidden->layout()->contentsMargins().bottom(), open ? 12 : 0);
    EXPECT_EQ(arrow->isTurned(), open);
    // Only direct children follow the card's state. Deeper widgets are left out, so a part with
    // its own open and closed state would not disturb the check.
    for (QWidget* child : hidden->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_EQ(child->isHidden(), !open);
        EXPECT_DOUBLE_EQ(utils::alpha(*child), open ? 1.0 : 0.0);
    }
}

TEST(GPDRTabsContentTest, HeaderAndArrowTapsOpenAndCloseOnlyTheirCard)
{
    ScreenHarness screen(threeCategories());
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    auto& controller = screen.controller();

    const auto& marketing = pane.categoryCards().at(2);
    expectOpen(marketing.serviceList, marketing.expandArrow, false);
    // The header opens the card and the arrow closes it, then the service card below does the
    // reverse. Both must drive the same flag: separate states would leave the second tap opening
    // again.
    tap(marketing.header);
    EXPECT_EQ(controller.toggledCategories(), (std::vector<bool>{false, false, true}));
    expectOpen(marketing.serviceList, marketing.expandArrow, true);
    // The rows are read through the reference taken before the card opened, so it must keep
    // referring to the live card while its rows are filled in.
    EXPECT_TRUE(marketing.rows.at(2).row->isVisible());
    tap(marketing.expandArrow);
    EXPECT_EQ(controller.toggledCategories(), (std::vector<bool>{false, false, false}));
    expectOpen(marketing.serviceList, marketing.expandArrow, false);
    // Service flags are a separate list with one entry per service, so opening a category must
    // leave all five false.
    EXPECT_EQ(controller.toggledServices(), std::vector<bool>(5, false));

    // The empty category's list holds only its separator line.
    const auto& empty = pane.categoryCards().at(1);
    tap(empty.expandArrow);
    expectOpen(empty.serviceList, empty.expandArrow, true);
    EXPECT_EQ(empty.serviceList->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);

    selectTab(pane, 1);
    const auto& beacon = pane.serviceCards().at(3);
    tap(beacon.expandArrow);
    EXPECT_EQ(controller.toggledServices(), (std::vector<bool>{false, false, false, true, false}));
    expectOpen(beacon.detailView, beacon.expandArrow, true);
    tap(beacon.header);
    EXPECT_EQ(controller.toggledServices(), std::vector<bool>(5, false));
    expectOpen(beacon.detailView, beacon.expandArrow, false);
    // The empty category's card was opened above and never closed, so its flag must outlast both
    // the tab change and the service card's taps.
    EXPECT_EQ(controller.toggledCategories(), (std::vector<bool>{false, true, false}));
}

TEST(GPDRTabsContentTest, HelpIconJumpsToTheServiceCardAndOpensIt)
{
    // Only the last card's own details make the room to bring it to the top.
    ScreenHarness screen(threeCategories());
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    auto& controller = screen.controller();

    openCategoryCard(pane, 2);
    // Row 2 of the marketing category is service C. Two essential services and A and B come before
    // it, so the jump must land on service card 4.
    tap(pane.categoryCards().at(2).rows.at(2).helpIcon);

    EXPECT_EQ(pane.segmentedControl()->currentIndex(), 1);
    EXPECT_TRUE(pane.secondSwitchScrollView()->isVisible());
    EXPECT_FALSE(pane.switchScrollView()->isVisible());
    EXPECT_DOUBLE_EQ(pane.segmentedUnderlineLeftConstant(), pane.segmentedControl()->width() * 0.5);
    const auto& counter = pane.serviceCards().at(4);
    EXPECT_EQ(controller.toggledServices(), (std::vector<bool>{false, false, false, false, true}));
    expectOpen(counter.detailView, counter.expandArrow, true);
    const QScrollBar* bar = pane.secondSwitchScrollView()->verticalScrollBar();
    // Guards the next check: a card at 6 or less would give a target of 0 or below, which a bar
    // that never moved could also satisfy.
    EXPECT_GT(counter.card->y(), 6);
    EXPECT_EQ(bar->value(), counter.card->y() - 6);

    // Back on the categories tab, the same icon selects the services tab
    // again and leaves the open card open.
    selectTab(pane, 0);
    EXPECT_TRUE(pane.categoryCards().at(2).rows.at(2).helpIcon->isVisible());
    // The card is already open here, so the jump must open rather than toggle; a toggle would
    // close it.
    tap(pane.categoryCards().at(2).rows.at(2).helpIcon);
    EXPECT_EQ(pane.segmentedControl()->currentIndex(), 1);
    EXPECT_TRUE(controller.toggledServices().at(4));
    expectOpen(counter.detailView, counter.expandArrow, true);

    // A card opened and closed by hand opens again.
    const auto& ads = pane.serviceCards().at(2);
    // Two taps open and close card 2, which is service A, leaving its flag false. The jump from
    // A's row must then open it again.
    tap(ads.header);
    tap(ads.header);
    selectTab(pane, 0);
    tap(pane.categoryCards().at(2).rows.at(0).helpIcon);
    EXPECT_TRUE(controller.toggledServices().at(2));
    expectOpen(ads.detailView, ads.expandArrow, true);
}

TEST(GPDRTabsContentTest, CopyPutsTheIdOnTheClipboardBeforeTheConfirmationShows)
{
    models::ViewData data = threeCategories();
    // The spaces at both ends and inside show that the id is copied exactly as stored, neither
    // trimmed nor collapsed.
    data.controllerId = "  ctrl 42  ";
    ScreenHarness screen(data);
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    // A known starting text makes a wrong order visible: had the box appeared before the copy,
    // heldAtShow would be "before". Had no box appeared, it would stay empty.
    QApplication::clipboard()->setText(QStringLiteral("before"));

    // What the clipboard held when the confirmation appeared.
    QString heldAtShow;
    struct ShowWatch : QObject {
        QString* held;
        explicit ShowWatch(QString* out) : held(out) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) {
                *held = QApplication::clipboard()->text();
            }
            // Returning false lets every event go on to its receiver, so the filter only observes.
            return false;
        }
    } watch(&heldAtShow);
    // Installed on the application because the message box doesn't exist yet and can't be watched
    // directly. The filter sees the box's Show event when the tap below creates it.
    qApp->installEventFilter(&watch);

    selectTab(pane, 1);
    tap(pane.controllerIdRow()->copyIcon);
    qApp->removeEventFilter(&watch);

    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("  ctrl 42  "));
    EXPECT_EQ(heldAtShow, QStringLiteral("  ctrl 42  "));
    EXPECT_EQ(pane.controllerIdRow()->valueLabel->text(), QApplication::clipboard()->text());
    QMessageBox* alert = pane.copyAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QStringLiteral("Your controllerId was copied to the clipboard"));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Copied to clipboard"));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), QStringLiteral("Ok"));
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    ScreenHarness::settle();
    // The pane must drop its pointer once the box is dismissed, so alert must not be used after
    // the click.
    EXPECT_EQ(pane.copyAlert(), nullptr);
}

TEST(GPDRTabsContentTest, EveryActionClosesAnOpenLanguagePickerFirst)
{
    models::ViewData data = threeCategories();
    for (int i = 0; i < 4; ++i) {
        // Adds four entries to service A, the first of category 2. A is service card 2 on the
        // services tab, the card whose history toggle is used below.
        data.categories[2].services[0].consent.history.push_back(
            screentest::historyEntry(true, services::dataFacade::CONSENT_TYPE::EXPLICIT, 1700000000 + i));
    }
    ScreenHarness screen(data);
    screen.show();
    GPDRTabsContent& pane = paneOf(screen);
    components::Select* picker = screen.controller().header()->languageButton();
    ASSERT_NE(picker, nullptr);

    components::CustomSwitch* marketing = pane.categoryCards().at(2).categorySwitch;
    // The card is opened first because the history view is read from it next. The assertion then
    // keeps the dereference after it from running on a missing view.
    pane.handleClickServiceExpand(2);
    ASSERT_TRUE(pane.serviceCards().at(2).history);
    components::ToggleHistoryTable* toggle = pane.serviceCards().at(2).history->recognizer();
    // The actions run in order on one screen and build on each other: card 2 is open at the start,
    // "service card" closes it, "help icon" opens B's card, and "history toggle" still uses A's
    // toggle. They call the handlers directly, so no mouse press can be what closes the picker.
    const std::vector<std::pair<const char*, std::function<void()>>> actions{
        {"tab", [&] { pane.segmentedControlAction(1); }},
        {"switch",
         [&] {
             // The switch is turned before the handler is called, so handleSwitch receives it
             // already in its new position.
             marketing->setOn(!marketing->isOn());
             pane.handleSwitch(marketing);
         }},
        {"category card", [&] { pane.handleClickExpand(2); }},
        {"service card", [&] { pane.handleClickServiceExpand(2); }},
        {"help icon", [&] { pane.handleClickInfo("B"); }},
        {"history toggle", [&] { pane.handleClickExpandHistoryTable(toggle); }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        // Reopened for every action, since the one before has closed it. Without the assertion, a
        // picker that failed to open would pass the check below.
        picker->showInputView();
        ASSERT_TRUE(picker->isInputViewShown());
        action();
        EXPECT_FALSE(picker->isInputViewShown());
    }
}

// Produces four pictures and makes no expectations of its own, so the order of the steps matters:
// each picture shows the state left by the steps before it.
TEST(GPDRTabsContentTest, Gallery)
{
    models::ViewData data = threeCategories();
    // A reference into data, so the entries have to be added before the harness is built from it.
    // The service is B, shown later as service card 3.
    auto& entries = data.categories[2].services[1].consent.history;
    for (int i = 0; i < 5; ++i) {
        // Consent alternates, starting with given, and the times lie 86400 seconds, one day,
        // apart, so neighbouring entries in the picture differ in both state and date.
        entries.push_back(
            screentest::historyEntry(i % 2 == 0, services::dataFacade::CONSENT_TYPE::EXPLICIT, 1700000000 + i * 86400));
    }
    ScreenHarness screen(data);
    QWidget& view = screen.show();
    GPDRTabsContent& pane = paneOf(screen);

    tap(pane.categoryCards().at(2).header);
    screentest::saveToGallery(view, QStringLiteral("gdpr-categories-tab"));
    selectTab(pane, 1);
    QTest::qWait(400);  // the underline's slide
    screentest::saveToGallery(view, QStringLiteral("gdpr-services-tab"));
    // The jump from Beacon's row opens its card at the top of the tab.
    selectTab(pane, 0);
    tap(pane.categoryCards().at(2).rows.at(1).helpIcon);
    // The jump also selects the services tab, so the underline slides again and needs the same
    // wait.
    QTest::qWait(400);
    screentest::saveToGallery(view, QStringLiteral("gdpr-service-card-expanded"));
    const components::HistoryView& history = *pane.serviceCards().at(3).history;
    tap(history.toggleLabel());
    // Scrolls only as far as needed to bring the opened history into view, with no extra margin.
    // The events are settled afterwards so that the picture is taken at the new scroll position.
    pane.secondSwitchScrollView()->ensureWidgetVisible(history.toggle(), 0, 0);
    ScreenHarness::settle();
    screentest::saveToGallery(view, QStringLiteral("gdpr-service-history-expanded"));
}

}  // namespace
}  // namespace vardenix::gpdrtest
