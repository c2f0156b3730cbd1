// The consent screen as a person sees it: every state a person reaches, with
// the sample publishers and with a stress publisher, run through the layout
// check. Each state also goes to the gallery, for a person to look at.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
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
#include <vector>

#include "components/Card.h"
#include "components/CustomSwitch.h"
#include "components/ExpandArrow.h"
#include "components/HistoryTable.h"
#include "components/HistoryView.h"
#include "components/LayoutCheck.h"
#include "containers/BottomBar.h"
#include "containers/Header.h"
#include "controllers/MainViewController.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/containers/ScreenStates.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::containers {
namespace {

using screentest::expandEveryCard;
using screentest::Publisher;
using screentest::publishers;
using screentest::sampleGdpr;
using screentest::ScreenHarness;
using screentest::showTab;
using screentest::State;
using screentest::states;
using screentest::stress;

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
    EXPECT_TRUE(report.ok()) << report.line();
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

// One publisher of the sample data, shown at a base size, on a layer, in a
// language.
struct SampleRender {
    std::string settingsId;
    int baseSize;
    int layer;
    std::string language;
};

// Every publisher of the sample data, in each language it offers (the
// TCF one offers English only), at base sizes 8, 14 and 22, on both layers:
// the GDPR categories and services tabs, the TCF first layer and purposes.
std::vector<SampleRender> sampleRenders()
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> sample = {
        {"Qm7vR2xLd", {"en", "de"}}, {"Lw6nDe4Rk", {"en", "de"}}, {"Wq3nT8vLe", {"en", "de"}}, {"Tc9pW4kHs", {"en"}}};
    std::vector<SampleRender> renders;
    for (const auto& [settingsId, languages] : sample) {
        for (const std::string& language : languages) {
            for (const int baseSize : {8, 14, 22}) {
                for (const int layer : {1, 2}) renders.push_back({settingsId, baseSize, layer, language});
            }
        }
    }
    return renders;
}

void PrintTo(const SampleRender& render, std::ostream* out)
{
    *out << render.settingsId << " " << render.language << " base " << render.baseSize << " layer " << render.layer;
}

std::string renderName(const ::testing::TestParamInfo<SampleRender>& info)
{
    return info.param.settingsId + "_" + info.param.language + "_" + std::to_string(info.param.baseSize) + "_layer" +
           std::to_string(info.param.layer);
}

class SamplePublisherLayout : public ::testing::TestWithParam<SampleRender> {};

// A publisher's screen as a person first meets it, in a copy of its
// settings with the base font size changed: the layout check passes on
// each, the first layer showing its title, two lines of its description
// and every link at rest, and every list a cue while it hides cards.
TEST_P(SamplePublisherLayout, PassesTheLayoutCheck)
{
    const SampleRender& render = GetParam();
    const auto dataIn = [&render](const std::string& language) {
        models::ViewData data = screentest::publisherViewData(render.settingsId, language);
        if (data.uiVariant == sdk::UI_VARIANT::TCF) data.tcfData = screentest::smallTCFData();
        if (data.gdprUI) data.gdprUI->customization.font.size = render.baseSize;
        if (data.tcfUI) data.tcfUI->customization.font.size = render.baseSize;
        return data;
    };
    const models::ViewData data = dataIn("en");
    const bool tcf = data.uiVariant == sdk::UI_VARIANT::TCF;

    ScreenHarness screen(data);
    screen.answerLanguagesAtOnce = [&dataIn](const std::string& language) {
        return std::optional<models::ViewData>(dataIn(language));
    };
    QWidget& window = screen.show();
    // Another language is picked on the screen, as a person picks it.
    if (render.language != "en") screentest::pickLanguage(window, QString::fromStdString(render.language).toUpper());
    if (render.layer == 2) {
        if (tcf) {
            screen.controller().setCurrentLayer(controllers::Layer::SECOND_PURPOSE);
            ScreenHarness::settle();
        } else {
            showTab(window, 1);
        }
    }
    screentest::endMotion(window);
    for (int round = 0; round < 5; ++round) ScreenHarness::settle();

    const components::LayoutReport report = components::checkLayout(window);
    saveScreenToGallery(window, QString::fromStdString("sample-" + renderName({render, 0})));
    EXPECT_TRUE(report.ok()) << report.line();
}

INSTANTIATE_TEST_SUITE_P(EverySamplePublisher, SamplePublisherLayout, ::testing::ValuesIn(sampleRenders()), renderName);

// A header taller than the screen once hid the pane under it and cut its
// own texts. At base 22 the stress publisher's title, two lines of its
// description and its links need more than the whole room above the bottom
// bar: no layout can show them at rest with the pane in sight, so the
// header keeps to half the room and scrolls its whole column from the title
// (the links at its end), with the slim bar saying more follows; scrolled to
// the end of its column, it stops on whole lines. At base 14 the same texts
// fit: the header takes the room it needs and shows them at rest.
TEST(ScreenLayoutTest, AHeaderTallerThanItsRoomScrollsWholeFromItsTitleWhereNoLayoutShowsItsRest)
{
    const Publisher publisher = stress({"gdpr-sample", sampleGdpr}, 22);
    ScreenHarness screen(publisher.data("en"));
    QWidget& window = screen.show();
    containers::Header& header = *screen.controller().header();
    QScrollArea* scrolling = header.scrollArea();
    ASSERT_NE(scrolling, nullptr);
    EXPECT_GT(header.body()->height(), scrolling->viewport()->height());
    EXPECT_TRUE(scrolling->verticalScrollBar()->isVisible());
    EXPECT_EQ(scrolling->verticalScrollBar()->value(), 0);
    const components::LayoutReport atRest = components::checkLayout(window);
    EXPECT_TRUE(atRest.ok()) << atRest.line();

    scrolling->verticalScrollBar()->setValue(scrolling->verticalScrollBar()->maximum());
    ScreenHarness::settle();
    const components::LayoutReport scrolled = components::checkLayout(window);
    EXPECT_TRUE(scrolled.ok()) << scrolled.line();
}

TEST(ScreenLayoutTest, AHeaderWhoseRestFitsShowsItAtRest)
{
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        const Publisher publisher = stress({"gdpr-sample", sampleGdpr}, 14);
        ScreenHarness screen(publisher.data(language));
        QWidget& window = screen.show();
        // The check holds every header it is not told is short of room to
        // its rest: the title, two lines of the description, every link.
        EXPECT_FALSE(screen.controller().header()->container()->property("vardenixShortOfRoomAtRest").toBool());
        const components::LayoutReport atRest = components::checkLayout(window);
        EXPECT_TRUE(atRest.ok()) << atRest.line();
    }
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
