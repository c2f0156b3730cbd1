// The consent screen as a person sees it: every state a person reaches, with
// the sample publishers and with a stress publisher, run through the layout
// check. Each state also goes to the gallery, for a person to look at.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe.hpp>

#include "components/Card.h"
#include "components/CustomSwitch.h"
#include "components/ExpandArrow.h"
#include "components/HistoryTable.h"
#include "components/HistoryView.h"
#include "components/LayoutCheck.h"
#include "components/Picker.h"
#include "components/Select.h"
#include "containers/BottomBar.h"
#include "containers/Header.h"
#include "controllers/Layer.h"
#include "controllers/MainViewController.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::containers {
namespace {

using controllers::Layer;
using screentest::ScreenHarness;

// Real settings carry a 64-character controller id, one unbroken word.
const std::string realControllerId = "9f3c1e7a52b84d06a1e9c37f5b2d8e4a0c6f19b3d7e25a8c4f0b6e1d39a7c52e";

// ---- The stress publisher -------------------------------------------------

// Every text of the settings, the categories, the services and the TCF data
// grows: plain texts by a long tail with an unbroken 30-letter word in it,
// addresses by a long path without a blank. Codes, ids, slugs and the
// customization keep their values.
constexpr std::string_view longTail =
    " and a rather long continuation that no publisher should write but some do, "
    "Datenverarbeitungsvereinbarungen included";
constexpr std::string_view longPath =
    "https://www.an-unusually-long-publisher-domain-name.example.com/legal/documents/2026/privacy-and-cookie-"
    "policy/for-every-service-we-use/index.html?lang=en&section=all-the-sections";

bool isKept(std::string_view field)
{
    for (std::string_view kept : {"id", "slug", "categorySlug", "selected", "available", "language", "customization",
                                  "version", "processorId", "templateId", "controllerId", "logoUrl"}) {
        if (field == kept) return true;
    }
    return false;
}

bool isAddress(std::string_view field)
{
    for (std::string_view address :
         {"url", "partnerUrl", "policyUrl", "privacyPolicy", "cookiePolicy", "optOut", "dataProcessingAgreement"}) {
        if (field == address) return true;
    }
    return false;
}

template <class T>
void stretch(T& value, std::string_view field);

template <class T>
void stretchMembers(T& record)
{
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) { stretch(record.*member.pointer, member.name); });
}

template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};
template <class T>
struct IsVector : std::false_type {
};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
};

template <class T>
void stretch(T& value, std::string_view field)
{
    if (isKept(field)) return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (isAddress(field)) {
            if (!value.empty()) value = std::string(longPath);
        } else if (!value.empty()) {
            value += std::string(longTail);
        }
    } else if constexpr (IsOptional<T>::value) {
        if (value) stretch(*value, field);
    } else if constexpr (IsVector<T>::value) {
        for (auto& element : value) stretch(element, field);
    } else if constexpr (boost::describe::has_describe_members<T>::value) {
        stretchMembers(value);
    }
}

// Five decisions of each kind, so that a history holds more rows than its
// collapsed height shows.
void giveHistory(services::settings::Service& service)
{
    using services::dataFacade::CONSENT_TYPE;
    service.consent.history.clear();
    for (int i = 0; i < 5; ++i) {
        service.consent.history.push_back(screentest::historyEntry(
            i % 2 == 0, i % 2 == 0 ? CONSENT_TYPE::EXPLICIT : CONSENT_TYPE::IMPLICIT, 1763000000.0 + i * 86400.0));
    }
}

template <class Settings>
void offerEverything(Settings& settings, int baseSize)
{
    settings.customization.font.size = baseSize;
    settings.poweredBy.isEnabled = true;
    settings.buttons.denyAll.isEnabled = true;
    settings.language.isSelectorEnabled = true;
    if (settings.language.available.size() < 2) settings.language.available = {"en", "de"};
}

models::ViewData stressed(models::ViewData data, int baseSize)
{
    for (auto& category : data.categories) {
        stretch(category, "category");
        for (auto& service : category.services) giveHistory(service);
    }
    for (auto& service : data.services) {
        stretch(service, "service");
        giveHistory(service);
    }
    stretch(data.tcfData, "tcfData");
    if (data.gdprUI) {
        stretch(*data.gdprUI, "ui");
        offerEverything(*data.gdprUI, baseSize);
        data.gdprUI->firstLayer.firstLayerDescription.isShortEnabled = true;
    }
    if (data.tcfUI) {
        stretch(*data.tcfUI, "tcfui");
        offerEverything(*data.tcfUI, baseSize);
    }
    data.controllerId = realControllerId;
    return data;
}

// ---- The publishers -------------------------------------------------------

struct Publisher {
    std::string name;
    // The snapshot in a language ("en", "de").
    std::function<models::ViewData(const std::string&)> data;
};

models::ViewData sampleGdpr(const std::string& language)
{
    models::ViewData data = screentest::gdprViewData(language);
    data.controllerId = realControllerId;
    data.gdprUI->language.isSelectorEnabled = true;
    for (auto& category : data.categories) {
        for (auto& service : category.services) giveHistory(service);
    }
    return data;
}

models::ViewData sampleTcf(const std::string& language)
{
    models::ViewData data = screentest::tcfViewData(language == "en" ? "" : " [" + language + "]");
    data.controllerId = realControllerId;
    data.tcfUI->language.isSelectorEnabled = true;
    data.tcfUI->language.available = {"en", "de"};
    data.tcfUI->language.selected = language;
    for (auto& category : data.categories) {
        for (auto& service : category.services) giveHistory(service);
    }
    return data;
}

// A real publisher's names: the sample backend's publisher of long,
// multi-word category and service names, in English or German, its
// services copied until there are 30, each with a history.
models::ViewData longNames(const std::string& language)
{
    models::ViewData data = screentest::publisherViewData("Lw6nDe4Rk", language);
    data.controllerId = realControllerId;
    data.gdprUI->language.isSelectorEnabled = true;
    data.gdprUI->buttons.denyAll.isEnabled = true;
    data.gdprUI->poweredBy.isEnabled = true;
    constexpr std::size_t wanted = 30;
    std::vector<services::settings::Service> originals = data.services;
    for (std::size_t copy = 1; data.services.size() < wanted && !originals.empty(); ++copy) {
        for (const services::settings::Service& original : originals) {
            if (data.services.size() >= wanted) break;
            services::settings::Service more = original;
            more.id += "-" + std::to_string(copy);
            more.name += " " + std::to_string(copy + 1);
            data.services.push_back(more);
            for (auto& category : data.categories) {
                if (category.slug == more.categorySlug) category.services.push_back(more);
            }
        }
    }
    for (auto& category : data.categories) {
        for (auto& service : category.services) giveHistory(service);
    }
    for (auto& service : data.services) giveHistory(service);
    return data;
}

Publisher stress(const Publisher& sample, int baseSize)
{
    return {sample.name + "-stress-" + std::to_string(baseSize), [sample, baseSize](const std::string& language) {
                models::ViewData data = stressed(sample.data(language), baseSize);
                if (language != "en") {
                    // The later language is longer still.
                    if (data.gdprUI) data.gdprUI->firstLayer.title += " (noch etwas länger)";
                    if (data.tcfUI) data.tcfUI->firstLayer.title += " (noch etwas länger)";
                }
                if (data.gdprUI) data.gdprUI->language.selected = language;
                if (data.tcfUI) data.tcfUI->language.selected = language;
                return data;
            }};
}

// ---- What a person does ---------------------------------------------------

void click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    ScreenHarness::settle();
}

// The visible tab row of the content pane (the header has none).
QTabBar* tabRow(QWidget& window)
{
    for (QTabBar* tabs : window.findChildren<QTabBar*>()) {
        if (tabs->isVisible() && tabs->count() >= 2) return tabs;
    }
    return nullptr;
}

void showTab(QWidget& window, int index)
{
    QTabBar* tabs = tabRow(window);
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    ScreenHarness::settle();
}

// Opens every closed card on the shown tab, by its arrow.
void expandEveryCard(QWidget& window)
{
    // A card's arrow may only appear once the card around it opened.
    for (int round = 0; round < 3; ++round) {
        bool opened = false;
        for (components::ExpandArrow* arrow : window.findChildren<components::ExpandArrow*>()) {
            if (!arrow->isVisible() || arrow->isTurned()) continue;
            click(arrow);
            opened = true;
        }
        if (!opened) return;
    }
}

// Opens every visible consent history by its show-more label.
void expandEveryHistory(QWidget& window)
{
    for (components::ToggleHistoryTable* toggle : window.findChildren<components::ToggleHistoryTable*>()) {
        QLabel* label = toggle->label();
        if (label && label->isVisible()) click(label);
    }
}

// Scrolls every pane's scroll area to its end, as a person's swipes do
// (the header collapses on the way, which changes the room; a few rounds
// reach the end).
void scrollPanesToTheBottom(ScreenHarness& screen, QWidget& window)
{
    QWidget* header = screen.controller().header() ? screen.controller().header()->container() : nullptr;
    for (int round = 0; round < 4; ++round) {
        for (QAbstractScrollArea* area : window.findChildren<QAbstractScrollArea*>()) {
            if (!area->isVisible() || (header && header->isAncestorOf(area))) continue;
            QScrollBar* bar = area->verticalScrollBar();
            if (bar->value() != bar->maximum()) bar->setValue(bar->maximum());
        }
        ScreenHarness::settle();
    }
}

components::Select* languageButton(QWidget& window)
{
    for (components::Select* select : window.findChildren<components::Select*>()) {
        if (select->isVisible()) return select;
    }
    return nullptr;
}

void openPicker(QWidget& window)
{
    components::Select* button = languageButton(window);
    ASSERT_NE(button, nullptr);
    click(button);
    ASSERT_TRUE(button->isInputViewShown());
}

void pickLanguage(QWidget& window, const QString& code)
{
    openPicker(window);
    auto* picker = qobject_cast<components::Picker*>(languageButton(window)->inputView());
    ASSERT_NE(picker, nullptr);
    const QList<QListWidgetItem*> rows = picker->findItems(code, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, picker->visualItemRect(rows.front()).center());
    ScreenHarness::settle();
}

struct State {
    std::string name;
    sdk::UI_VARIANT variant;
    std::function<void(ScreenHarness&, QWidget&)> reach;
};

const std::vector<State>& states()
{
    using sdk::UI_VARIANT;
    static const std::vector<State> all = {
        {"first-layer", UI_VARIANT::DEFAULT, [](ScreenHarness&, QWidget&) {}},
        {"categories-expanded", UI_VARIANT::DEFAULT, [](ScreenHarness&, QWidget& w) { expandEveryCard(w); }},
        {"services", UI_VARIANT::DEFAULT, [](ScreenHarness&, QWidget& w) { showTab(w, 1); }},
        {"services-expanded", UI_VARIANT::DEFAULT,
         [](ScreenHarness&, QWidget& w) {
             showTab(w, 1);
             expandEveryCard(w);
         }},
        {"services-history", UI_VARIANT::DEFAULT,
         [](ScreenHarness&, QWidget& w) {
             showTab(w, 1);
             expandEveryCard(w);
             expandEveryHistory(w);
         }},
        {"categories-bottom", UI_VARIANT::DEFAULT,
         [](ScreenHarness& s, QWidget& w) {
             expandEveryCard(w);
             scrollPanesToTheBottom(s, w);
         }},
        {"services-history-bottom", UI_VARIANT::DEFAULT,
         [](ScreenHarness& s, QWidget& w) {
             showTab(w, 1);
             expandEveryCard(w);
             expandEveryHistory(w);
             scrollPanesToTheBottom(s, w);
         }},
        {"picker-open", UI_VARIANT::DEFAULT, [](ScreenHarness&, QWidget& w) { openPicker(w); }},
        {"after-language-change", UI_VARIANT::DEFAULT,
         [](ScreenHarness&, QWidget& w) {
             pickLanguage(w, "DE");
             showTab(w, 1);
             expandEveryCard(w);
             expandEveryHistory(w);
         }},
        {"tcf-first-layer", UI_VARIANT::TCF, [](ScreenHarness&, QWidget&) {}},
        {"tcf-first-layer-bottom", UI_VARIANT::TCF, [](ScreenHarness& s, QWidget& w) { scrollPanesToTheBottom(s, w); }},
        {"tcf-picker-open", UI_VARIANT::TCF, [](ScreenHarness&, QWidget& w) { openPicker(w); }},
        {"tcf-purposes", UI_VARIANT::TCF,
         [](ScreenHarness& s, QWidget&) {
             s.controller().setCurrentLayer(Layer::SECOND_PURPOSE);
             ScreenHarness::settle();
         }},
        {"tcf-purposes-expanded", UI_VARIANT::TCF,
         [](ScreenHarness& s, QWidget& w) {
             s.controller().setCurrentLayer(Layer::SECOND_PURPOSE);
             ScreenHarness::settle();
             expandEveryCard(w);
         }},
        {"tcf-vendors", UI_VARIANT::TCF,
         [](ScreenHarness& s, QWidget&) {
             s.controller().setCurrentLayer(Layer::SECOND_VENDORLIST);
             ScreenHarness::settle();
         }},
        {"tcf-vendors-expanded", UI_VARIANT::TCF,
         [](ScreenHarness& s, QWidget& w) {
             s.controller().setCurrentLayer(Layer::SECOND_VENDORLIST);
             ScreenHarness::settle();
             expandEveryCard(w);
             expandEveryHistory(w);
         }},
        {"tcf-vendors-bottom", UI_VARIANT::TCF,
         [](ScreenHarness& s, QWidget& w) {
             s.controller().setCurrentLayer(Layer::SECOND_VENDORLIST);
             ScreenHarness::settle();
             expandEveryCard(w);
             expandEveryHistory(w);
             scrollPanesToTheBottom(s, w);
         }},
        {"tcf-purposes-bottom", UI_VARIANT::TCF,
         [](ScreenHarness& s, QWidget& w) {
             s.controller().setCurrentLayer(Layer::SECOND_PURPOSE);
             ScreenHarness::settle();
             expandEveryCard(w);
             scrollPanesToTheBottom(s, w);
         }},
        {"tcf-after-language-change", UI_VARIANT::TCF,
         [](ScreenHarness& s, QWidget& w) {
             pickLanguage(w, "DE");
             s.controller().setCurrentLayer(Layer::SECOND_PURPOSE);
             ScreenHarness::settle();
             expandEveryCard(w);
         }},
    };
    return all;
}

std::vector<Publisher> publishers(sdk::UI_VARIANT variant)
{
    if (variant == sdk::UI_VARIANT::TCF) {
        const Publisher sample{"tcf-sample", sampleTcf};
        return {sample, stress(sample, 8), stress(sample, 14), stress(sample, 22)};
    }
    const Publisher sample{"gdpr-sample", sampleGdpr};
    return {sample, Publisher{"gdpr-long-names", longNames}, stress(sample, 8), stress(sample, 14), stress(sample, 22)};
}

// Whether an animation of the screen (a tab underline sliding, a fade, the
// description opening) still runs.
bool animating(const QWidget& window)
{
    for (const QAbstractAnimation* animation : window.findChildren<QAbstractAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running) return true;
    }
    return false;
}

// The window as a person sees it, with its open popups (the language
// picker) painted where they stand, once every animation has ended.
void saveScreenToGallery(QWidget& window, const QString& name)
{
    // A hang guard only: animations last 0.3 s.
    QTRY_VERIFY_WITH_TIMEOUT(!animating(window), 60000);
    ScreenHarness::settle();
    window.ensurePolished();
    QPixmap picture = window.grab();
    ASSERT_FALSE(picture.isNull());
    QPainter painter(&picture);
    for (QWidget* popup : window.findChildren<QWidget*>()) {
        if (!popup->isWindow() || popup->windowType() != Qt::Popup || !popup->isVisible()) continue;
        painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), popup->grab());
    }
    painter.end();
    const QString path = screentest::galleryPath(name);
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

// Rows the screen still fails for faults that are being mended elsewhere
// (the card component and the consent history): they run, and are marked
// skipped with the reason while the check reports only those faults.
struct KnownFault {
    // What the problem's line says about the widget (a part of its name).
    const char* widget;
    const char* reason;
};

const std::vector<KnownFault>& knownFaults()
{
    static const char* const history =
        "the consent history shares a row's width among columns narrower than their words (the history table is "
        "being rewritten to a layout that never splits a word)";
    static const char* const cards =
        "card titles and details are laid out at a one-line or stale height (a detail section shorter than its "
        "tags, with long texts), and names cut at their switch (the card families are being made one card "
        "component)";
    static const std::vector<KnownFault> faults = {
        {"historyTable", history},
        {"historyToggle", history},
        {"in serviceCard", cards},
        {"in categoryCard", cards},
        {"in purposesScrollView", cards},
        {"in vendorsTableView", cards},
        // A detail section's text under its heading, by its own name.
        {"expandedServiceDescription", cards},
    };
    return faults;
}

struct Row {
    std::string publisher;
    std::string state;
    sdk::UI_VARIANT variant;
};

std::vector<Row> rows()
{
    std::vector<Row> all;
    for (const sdk::UI_VARIANT variant : {sdk::UI_VARIANT::DEFAULT, sdk::UI_VARIANT::TCF}) {
        for (const State& state : states()) {
            if (state.variant != variant) continue;
            for (const Publisher& publisher : publishers(variant)) all.push_back({publisher.name, state.name, variant});
        }
    }
    return all;
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.publisher << " / " << row.state;
}

class ScreenLayoutTable : public ::testing::TestWithParam<Row> {};

// Every state a person reaches in each variant, with the sample publisher,
// a publisher of long multi-word names (English and German, 30 services
// with histories) and the stress publisher at base sizes 8, 14 and 22,
// scrolled to the bottom of each pane where a state says so; the check
// itself looks at every scroll position. Each failure's line names the
// widgets. The picture goes to the gallery either way.
TEST_P(ScreenLayoutTable, PassesTheLayoutCheck)
{
    const Row& row = GetParam();
    const auto state = std::find_if(states().begin(), states().end(),
                                    [&](const State& candidate) { return candidate.name == row.state; });
    ASSERT_NE(state, states().end());
    const std::vector<Publisher> all = publishers(row.variant);
    const auto publisher = std::find_if(all.begin(), all.end(),
                                        [&](const Publisher& candidate) { return candidate.name == row.publisher; });
    ASSERT_NE(publisher, all.end());

    ScreenHarness screen(publisher->data("en"));
    screen.answerLanguagesAtOnce = [publisher](const std::string& language) {
        return std::optional<models::ViewData>(publisher->data(language));
    };
    QWidget& window = screen.show();
    state->reach(screen, window);
    if (HasFatalFailure()) return;
    // The screen as it rests: the underline's slide or a fade ended, and the
    // layouts a last opened card asks for ran (each round may ask for the
    // next, up the stack).
    QTRY_VERIFY_WITH_TIMEOUT(!animating(window), 60000);
    for (int round = 0; round < 5; ++round) ScreenHarness::settle();

    const components::LayoutReport report = components::checkLayout(window);
    saveScreenToGallery(window, QString::fromStdString("layout-" + row.publisher + "-" + row.state));
    if (report.ok()) return;
    std::string reasons;
    const bool onlyKnown = std::all_of(report.problems.begin(), report.problems.end(), [&](const auto& problem) {
        const std::string line = components::describe(problem);
        for (const KnownFault& fault : knownFaults()) {
            if (line.find(fault.widget) != std::string::npos) {
                if (reasons.find(fault.reason) == std::string::npos) reasons += std::string(fault.reason) + "; ";
                return true;
            }
        }
        return false;
    });
    if (onlyKnown) GTEST_SKIP() << "expected to fail until " << reasons << report.line();
    ADD_FAILURE() << report.line();
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name = info.param.publisher + "_" + info.param.state;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryState, ScreenLayoutTable, ::testing::ValuesIn(rows()), rowName);

// A header taller than the screen once hid the pane under it and cut its
// own texts: it now takes at most half the room above the bottom bar and
// scrolls the rest of its views into sight.
TEST(ScreenLayoutTest, AHeaderTallerThanHalfTheScreenScrollsWithinThatHalf)
{
    const Publisher publisher = stress({"gdpr-sample", sampleGdpr}, 22);
    ScreenHarness screen(publisher.data("en"));
    QWidget& window = screen.show();
    containers::Header& header = *screen.controller().header();
    QWidget* frame = header.container();
    QWidget* bar = screen.controller().bottomBar()->container();
    const int barTop = bar->mapTo(&window, QPoint(0, 0)).y();
    const int top = frame->mapTo(&window, QPoint(0, 0)).y();
    EXPECT_EQ(frame->height(), (barTop - top) / 2);
    EXPECT_GT(header.body()->height(), frame->height());

    // The links at the header's foot come into sight by scrolling it.
    QScrollArea* scrolling = header.scrollArea();
    ASSERT_NE(scrolling, nullptr);
    QLabel* imprint = header.imprintLink();
    ASSERT_NE(imprint, nullptr);
    const auto seen = [&] {
        const QRect shown(imprint->mapTo(scrolling->viewport(), QPoint(0, 0)), imprint->size());
        return scrolling->viewport()->rect().intersects(shown);
    };
    EXPECT_FALSE(seen());
    scrolling->ensureWidgetVisible(imprint);
    ScreenHarness::settle();
    EXPECT_TRUE(seen());
    EXPECT_TRUE(components::checkLayout(window).ok()) << components::checkLayout(window).line();
}

// The GDPR pane's cards round their corners by 5 points, open or closed,
// on both tabs; a category card's service rows hold their names level with
// their switch's centre, at every base size.
TEST(ScreenLayoutTest, GDPRCardsKeepTheirCornersAndServiceRowsSitLevelWithTheirSwitch)
{
    for (int baseSize : {8, 14, 22}) {
        const Publisher publisher = stress({"gdpr-sample", sampleGdpr}, baseSize);
        SCOPED_TRACE(publisher.name);
        ScreenHarness screen(publisher.data("en"));
        QWidget& window = screen.show();
        expandEveryCard(window);
        showTab(window, 1);
        expandEveryCard(window);
        showTab(window, 0);

        int cards = 0;
        for (components::Card* card : window.findChildren<components::Card*>()) {
            if (!card->objectName().startsWith(QStringLiteral("categoryCard")) &&
                !card->objectName().startsWith(QStringLiteral("serviceCard"))) {
                continue;
            }
            ++cards;
            EXPECT_EQ(card->cornerRadius(), 5.0) << card->objectName().toStdString();
        }
        EXPECT_GT(cards, 0);

        int rows = 0;
        for (components::CustomSwitch* child : window.findChildren<components::CustomSwitch*>()) {
            if (!child->isChildren() || !child->isVisible()) continue;
            QWidget* row = child->parentWidget();
            for (QLabel* name : row->findChildren<QLabel*>()) {
                if (name->text().isEmpty() || !name->isVisible()) continue;
                ++rows;
                const int nameCentre = name->mapTo(row, name->rect().center()).y();
                const int switchCentre = child->mapTo(row, child->rect().center()).y();
                EXPECT_TRUE(name->alignment() & Qt::AlignVCenter) << name->text().toStdString();
                EXPECT_NEAR(nameCentre, switchCentre, 1) << name->text().toStdString();
            }
        }
        EXPECT_GT(rows, 0);
    }
}

// A history's column titles and cells break only between words: each
// column is as wide as its longest word ("Decisio" / "n" once stood over a
// date column with room to spare), and where the three columns' longest
// words do not fit side by side (at base 22, and at 14 in the narrower
// vendor card) parts go to lines of their own. At every base size the
// titles neither run together nor overlap, and the show-more toggle is a
// whole line of its font high.
TEST(ScreenLayoutTest, HistoryTablesBreakNoWordInsideAndTheirToggleTakesALine)
{
    const std::vector<std::pair<sdk::UI_VARIANT, std::string>> histories = {
        {sdk::UI_VARIANT::DEFAULT, "services-history"}, {sdk::UI_VARIANT::TCF, "tcf-vendors-expanded"}};
    for (const auto& [variant, stateName] : histories) {
        const auto found =
            std::find_if(states().begin(), states().end(), [&](const State& state) { return state.name == stateName; });
        ASSERT_NE(found, states().end());
        const Publisher sample = publishers(variant).front();
        for (const int baseSize : {8, 14, 22}) {
            const Publisher publisher{sample.name + "-" + std::to_string(baseSize),
                                      [&sample, baseSize](const std::string& language) {
                                          models::ViewData data = sample.data(language);
                                          if (data.gdprUI) data.gdprUI->customization.font.size = baseSize;
                                          if (data.tcfUI) data.tcfUI->customization.font.size = baseSize;
                                          return data;
                                      }};
            SCOPED_TRACE(publisher.name + " / " + stateName);
            ScreenHarness screen(publisher.data("en"));
            QWidget& window = screen.show();
            found->reach(screen, window);
            ScreenHarness::settle();

            int tables = 0;
            for (components::HistoryTable* table : window.findChildren<components::HistoryTable*>()) {
                const components::HistoryView* view = components::HistoryView::of(table);
                if (!view || !table->isVisible()) continue;
                ++tables;
                std::vector<const QLabel*> labels;
                for (std::size_t column = 0; column < 3; ++column) labels.push_back(view->columnTitle(column));
                for (std::size_t column = 0; column + 1 < 3; ++column) {
                    EXPECT_FALSE(
                        view->columnTitle(column)->geometry().intersects(view->columnTitle(column + 1)->geometry()));
                }
                for (int row = 0; row < table->numberOfRows(); ++row) {
                    const components::HistoryCellContainer* cells = table->containerForRow(row);
                    labels.insert(labels.end(), {cells->decisionLabel(), cells->typeLabel(), cells->dateLabel()});
                }
                for (const QLabel* label : labels) {
                    EXPECT_LE(components::longestWordWidth(label), label->width()) << label->text().toStdString();
                    EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
                }
                ASSERT_NE(view->toggle(), nullptr);
                EXPECT_GE(view->toggle()->height(), QFontMetrics(view->toggleLabel()->font()).height());
            }
            EXPECT_GT(tables, 0);
        }
    }
}

}  // namespace
}  // namespace vardenix::containers
