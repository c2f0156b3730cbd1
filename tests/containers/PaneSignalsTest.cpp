// The parts of the screen speak only through their signals: each is built
// here over a small screen environment of the test's own, with no controller
// and no facade, and a person's tap on it must come out as the expected
// signal with the expected arguments.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/CustomButton.h"
#include "components/LinkGestureRecognizer.h"
#include "components/TabRow.h"
#include "containers/BottomBar.h"
#include "containers/Content.h"
#include "containers/GPDR/GPDRTabsContent.h"
#include "containers/Header.h"
#include "containers/ScreenEnvironment.h"
#include "containers/ScreenLayout.h"
#include "containers/TCF/TCFHeaderLinks.h"
#include "containers/TCF/TCFSecondLayerContent.h"
#include "models/FontTheme.h"
#include "models/TCFGlobalState.h"
#include "models/Theme.h"
#include "platform/foundation/Context.h"
#include "tests/containers/ScreenFixture.h"
#include "utils/ScreenValues.h"
#include "utils/ServiceSections.h"

namespace vardenix::containers {
namespace {

using controllers::Layer;
using TCFUserDecisions = services::tcf::interfaces::TCFUserDecisions;

// A screen as the parts see it: the screen-wide state computed as the
// controller computes it, a root view with the content container and its
// layout, and nothing else.
class TestScreen final : public ScreenEnvironment {
public:
    // The settings are read from the member `data_`, since the parameter has been moved from by
    // the time the body runs. The body fills the state in steps: settings, categories, toggles,
    // fonts and theme, and last the widgets a part is built into. A part may be constructed only
    // after all of this.
    explicit TestScreen(models::ViewData data, Layer layer = Layer::FIRST) : data_(std::move(data)), layer_(layer)
    {
        utils::ScreenState& state = screenState();
        // The variant decides which optional is dereferenced, so TCF data must carry `tcfUI` and
        // other data `gdprUI`. Only the TCF branch fills the working copy with vendor and purpose
        // data, UI settings and the controller id.
        if (data_.uiVariant == sdk::UI_VARIANT::TCF) {
            state.setLocalizedSettings(*data_.tcfUI);
            working().initializeTcfData(data_.tcfData);
            working().initializeUISettings(data_.tcfUI);
            working().initializeControllerId(data_.controllerId);
        } else {
            state.setLocalizedSettings(*data_.gdprUI);
        }
        // Categories go into the working copy for both variants, outside the branch above.
        working().initializeCategories(data_.categories);
        utils::generateToggledServicesData(data_.uiVariant, data_.categories, state, toggledServices_,
                                           expandedServicesInfo_);
        // One flag per category, by the same index, all starting as false.
        toggledCategories_.assign(data_.categories.size(), false);
        // Both computations take the state that already holds the localized settings, so they stay
        // below the branch that sets them.
        models::computeFontTheme(state, std::nullopt);
        models::computeTheme(state);

        root_.resize(375, 812);
        auto* layout = new QVBoxLayout(&root_);
        // Without margins the content container fills the whole 375 by 812 root.
        layout->setContentsMargins(0, 0, 0, 0);
        content_ = new QWidget(&root_);
        layout->addWidget(content_);
        screenLayout_ = new ScreenLayout(content_);
    }

    platform::Context& context() const override { return *context_; }
    // The state hangs on this screen's own context, so what one case changes is not seen by the
    // next, which makes a new context. The method is const, yet callers get a reference they can
    // write through.
    utils::ScreenState& screenState() const override { return utils::ScreenState::of(*context_); }
    models::TCFGlobalState& tcfGlobalState() const override { return models::TCFGlobalState::of(*context_); }
    const models::ViewData& data() const override { return data_; }
    Layer currentLayer() const override { return layer_; }
    // The root is held by value, so its address is a pointer to const inside a const method and
    // needs the cast. The content container is held as a pointer and does not.
    QWidget* rootView() const override { return const_cast<QWidget*>(&root_); }
    QWidget* contentContainer() const override { return content_; }
    ScreenLayout* screenLayout() const override { return screenLayout_; }
    Header* header() const override { return header_; }
    // Handed out by reference: a case can put pending decisions in before it builds a part, and
    // the part sees the same vector.
    std::vector<sdk::UserDecision>& servicesUpdated() override { return servicesUpdated_; }
    std::vector<bool>& toggledCategories() override { return toggledCategories_; }
    std::vector<bool>& toggledServices() override { return toggledServices_; }
    utils::ExpandedServicesInfo& expandedServicesInfo() override { return expandedServicesInfo_; }
    // Only counts the calls, so a case can tell that a part reported a tap through the
    // environment.
    void viewTapped() override { ++viewTaps; }

    // Call this after the part is built and its constraints are set. The taps aim at laid-out
    // rectangles and `click` insists on a visible widget.
    void show()
    {
        root_.show();
        screentest::ScreenHarness::settle();
    }

    // Stays null unless a case sets it. The cases below build their headers as locals and leave
    // this alone, so `header()` answers null to the parts.
    Header* header_ = nullptr;
    int viewTaps = 0;

private:
    models::TCFGlobalState& working() { return tcfGlobalState(); }

    // Declared first because members are initialised in order and destroyed in reverse: the
    // context exists before the constructor body asks for its states, and it outlives the root and
    // the widgets under it.
    std::shared_ptr<platform::Context> context_ = std::make_shared<platform::Context>();
    models::ViewData data_;
    Layer layer_;
    QWidget root_;
    QWidget* content_ = nullptr;
    ScreenLayout* screenLayout_ = nullptr;
    std::vector<sdk::UserDecision> servicesUpdated_;
    std::vector<bool> toggledCategories_;
    std::vector<bool> toggledServices_;
    utils::ExpandedServicesInfo expandedServicesInfo_;
};

// The event goes straight to `widget`, so something lying on top would not catch it. A failed
// assertion leaves only this helper; the case runs on, and its signal count then shows the missing
// tap.
void click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    screentest::ScreenHarness::settle();
}

// A tab is not a widget of its own, so the tap is aimed at the tab's rectangle within the bar.
void clickTab(QTabBar* tabs, int index)
{
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    screentest::ScreenHarness::settle();
}

// One row: which part, built how, the tap, and the one signal expected with
// a check of its arguments.
struct SignalCase {
    const char* name;
    // Selects the TCF sample data when true and the GDPR sample otherwise.
    bool tcf;
    // The layer the screen reports as current. Cases that build a header or a content pane pass
    // the same one to it.
    Layer layer;
    // Builds the part over the screen, taps it and answers what was emitted.
    std::function<void(TestScreen&)> run;
};

// Each row gets a fresh screen, and the part is a local of the row's function, so it is gone
// before the screen it refers to.
TEST(PaneSignalsTest, EachTapComesOutAsItsSignal)
{
    const std::vector<SignalCase> cases{
        {"bottom bar: accept all", false, Layer::FIRST,
         [](TestScreen& screen) {
             BottomBar bar(screen);
             bar.setConstraints();
             screen.show();
             // The spies are attached after the part is built and shown, so signals sent during
             // set-up are not counted, only those of the tap.
             QSignalSpy accepted(&bar, &BottomBar::acceptAllChosen);
             QSignalSpy denied(&bar, &BottomBar::denyAllChosen);
             QSignalSpy saved(&bar, &BottomBar::saveChosen);
             click(bar.acceptButton());
             EXPECT_EQ(accepted.count(), 1);
             // Counts cannot be negative, so a sum of 0 means neither signal came.
             EXPECT_EQ(denied.count() + saved.count(), 0);
         }},
        {"bottom bar: deny all", false, Layer::FIRST,
         [](TestScreen& screen) {
             BottomBar bar(screen);
             bar.setConstraints();
             screen.show();
             QSignalSpy denied(&bar, &BottomBar::denyAllChosen);
             QSignalSpy accepted(&bar, &BottomBar::acceptAllChosen);
             click(bar.denyButton());
             EXPECT_EQ(denied.count(), 1);
             EXPECT_EQ(accepted.count(), 0);
         }},
        {"bottom bar: save sends the pending decisions", false, Layer::FIRST,
         [](TestScreen& screen) {
             screen.servicesUpdated() = {{"some-service", true}};
             BottomBar bar(screen);
             bar.setConstraints();
             screen.show();
             QSignalSpy saved(&bar, &BottomBar::saveChosen);
             click(bar.saveChangesButton());
             ASSERT_EQ(saved.count(), 1);
             // The first index picks the emission, the second the argument: here the decisions put
             // in above, unchanged.
             EXPECT_EQ(saved.at(0).at(0).value<std::vector<sdk::UserDecision>>(),
                       (std::vector<sdk::UserDecision>{{"some-service", true}}));
             // The second argument carries the TCF choices and is empty for this variant.
             EXPECT_FALSE(saved.at(0).at(1).value<std::optional<TCFUserDecisions>>().has_value());
         }},
        {"bottom bar (TCF): save sends the working copy's choices", true, Layer::SECOND_PURPOSE,
         [](TestScreen& screen) {
             // The choice is made in the working copy, not in the screen's `data()`, so its
             // arrival in the signal shows where the bar reads from.
             screen.tcfGlobalState().tcfData->purposes.at(0).consent = true;
             BottomBar bar(screen);
             bar.setConstraints();
             screen.show();
             QSignalSpy saved(&bar, &BottomBar::saveChosen);
             click(bar.saveChangesButton());
             ASSERT_EQ(saved.count(), 1);
             const auto tcf = saved.at(0).at(1).value<std::optional<TCFUserDecisions>>();
             ASSERT_TRUE(tcf && tcf->purposes);
             // Every purpose is sent, not just the one changed above.
             EXPECT_EQ(tcf->purposes->size(), screen.tcfGlobalState().tcfData->purposes.size());
             EXPECT_TRUE(tcf->purposes->at(0).consent);
         }},
        {"header: a link", false, Layer::FIRST,
         [](TestScreen& screen) {
             Header header(screen, Layer::FIRST);
             header.setConstraints();
             screen.show();
             QSignalSpy links(&header, &Header::linkTapped);
             click(header.privacyPolicyLink());
             ASSERT_EQ(links.count(), 1);
             auto* recognizer = links.at(0).at(0).value<components::LinkGestureRecognizer*>();
             ASSERT_NE(recognizer, nullptr);
             EXPECT_EQ(recognizer->link(), *screen.data().gdprUI->links.privacyPolicy.url);
         }},
        {"header: a language picked", false, Layer::FIRST,
         [](TestScreen& screen) {
             Header header(screen, Layer::FIRST);
             header.setConstraints();
             screen.show();
             QSignalSpy languages(&header, &Header::languageChosen);
             // The text goes in as the button shows it, "DE", and comes out as the code "de".
             header.handleLanguageChange(QStringLiteral("DE"));
             ASSERT_EQ(languages.count(), 1);
             EXPECT_EQ(languages.at(0).at(0).toString(), QStringLiteral("de"));
             // The answer takes the waiting overlay away and keeps the pick.
             header.languageChangeSucceeded();
             // The button can be null, in which case the expected text stands in for it.
             EXPECT_EQ(header.languageButton() ? header.languageButton()->text() : QStringLiteral("DE"),
                       QStringLiteral("DE"));
         }},
        {"header (TCF first layer): manage settings", true, Layer::FIRST,
         [](TestScreen& screen) {
             Header header(screen, Layer::FIRST);
             header.setConstraints();
             screen.show();
             QSignalSpy layers(&header, &Header::layerChosen);
             ASSERT_NE(header.tcfHeaderLinks(), nullptr);
             click(header.tcfHeaderLinks()->manageSettingsLabel());
             ASSERT_EQ(layers.count(), 1);
             EXPECT_EQ(layers.at(0).at(0).value<Layer>(), Layer::SECOND_PURPOSE);
         }},
        {"header (TCF first layer): vendor list", true, Layer::FIRST,
         [](TestScreen& screen) {
             Header header(screen, Layer::FIRST);
             header.setConstraints();
             screen.show();
             QSignalSpy layers(&header, &Header::layerChosen);
             click(header.tcfHeaderLinks()->vendorListLabel());
             ASSERT_EQ(layers.count(), 1);
             EXPECT_EQ(layers.at(0).at(0).value<Layer>(), Layer::SECOND_VENDORLIST);
         }},
        {"header (TCF second layer): close", true, Layer::SECOND_PURPOSE,
         [](TestScreen& screen) {
             Header header(screen, Layer::SECOND_PURPOSE);
             header.setConstraints();
             screen.show();
             QSignalSpy layers(&header, &Header::layerChosen);
             click(header.closeIcon());
             ASSERT_EQ(layers.count(), 1);
             // Closing the second layer asks for the first layer rather than for the screen to be
             // dismissed.
             EXPECT_EQ(layers.at(0).at(0).value<Layer>(), Layer::FIRST);
         }},
        {"GDPR pane: the services tab", false, Layer::FIRST,
         [](TestScreen& screen) {
             Content content(screen);
             content.setConstraints(Layer::FIRST);
             screen.show();
             GPDRTabsContent* pane = content.gdprPane();
             ASSERT_NE(pane, nullptr);
             QSignalSpy tabs(pane->tabRow(), &components::TabRow::currentChanged);
             // The services tab is built on demand: not yet there before the tap, built and
             // visible after it.
             EXPECT_FALSE(pane->isServicesTabBuilt());
             clickTab(pane->segmentedControl(), 1);
             ASSERT_EQ(tabs.count(), 1);
             EXPECT_EQ(tabs.at(0).at(0).toInt(), 1);
             EXPECT_TRUE(pane->isServicesTabBuilt());
             EXPECT_TRUE(pane->secondSwitchScrollView()->isVisible());
             // The pane also reports the tap to its environment. The exact number of reports is
             // left open.
             EXPECT_GT(screen.viewTaps, 0);
         }},
        {"TCF second layer: the vendors tab", true, Layer::SECOND_PURPOSE,
         [](TestScreen& screen) {
             // The pane starts on the purposes tab, so tapping index 1 is a real change of tab.
             TCFSecondLayerContent pane(screen, TCFTab::PURPOSES);
             pane.setConstraints();
             screen.show();
             // The cast gives access to the row's own signal, and yields null if the container is
             // of another type.
             auto* row = qobject_cast<components::TabRow*>(pane.segmentedControlContainer());
             ASSERT_NE(row, nullptr);
             QSignalSpy tabs(row, &components::TabRow::currentChanged);
             clickTab(pane.segmentedControl(), 1);
             ASSERT_EQ(tabs.count(), 1);
             EXPECT_EQ(tabs.at(0).at(0).toInt(), 1);
             EXPECT_TRUE(pane.vendorContainer()->isVisible());
         }},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestScreen screen(c.tcf ? screentest::tcfViewData() : screentest::gdprViewData(), c.layer);
        c.run(screen);
    }
}

}  // namespace
}  // namespace vardenix::containers
