#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/CustomButton.h"
#include "components/CustomScrollView.h"
#include "containers/BottomBar.h"
#include "containers/Content.h"
#include "containers/Header.h"
#include "containers/TCF/TCFFirstLayerContent.h"
#include "containers/TCF/TCFHeaderLinks.h"
#include "controllers/MainViewController.h"
#include "models/TCFGlobalState.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/QueuePump.h"
#include "tests/containers/ScreenFixture.h"
#include "utils/ScreenValues.h"

namespace vardenix::containers {
namespace {

using controllers::Layer;
using screentest::ScreenHarness;

QWidget* overlayOn(QWidget& window)
{
    return window.findChild<QWidget*>(QStringLiteral("languageChangeOverlay"));
}

// The sample GDPR publisher with the selector on and these codes.
models::ViewData gdprWithLanguages(std::vector<std::string> available, std::string selected)
{
    models::ViewData data = screentest::gdprViewData();
    data.gdprUI->language.available = std::move(available);
    data.gdprUI->language.selected = std::move(selected);
    data.gdprUI->language.isSelectorEnabled = true;
    return data;
}

// Opens the language button and clicks the row showing `text`, as a person would.
void pickLanguage(Header& header, const QString& text)
{
    components::Select& button = *header.languageButton();
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.isInputViewShown());
    components::Picker& picker = *header.languagePicker();
    const QList<QListWidgetItem*> rows = picker.findItems(text, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1) << text.toStdString();
    const QRect row = picker.visualItemRect(rows.front());
    QTest::mouseClick(picker.viewport(), Qt::LeftButton, {}, row.center());
}

// A click at the centre of `target`, delivered through the window as a
// pointer would: whatever lies on top there gets it.
void clickThroughWindow(QWidget& window, QWidget& target)
{
    const QPoint at = target.mapTo(&window, target.rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    ScreenHarness::settle();
}

TEST(LanguageChangeTest, TheOverlayCoversTheWindowUntilALaterAnswerHasReTextedTheScreen)
{
    ScreenHarness screen(gdprWithLanguages({"en", "de"}, "en"));
    QWidget& window = screen.show();
    controllers::MainViewController& controller = screen.controller();
    Header& header = *controller.header();
    components::CustomButton& accept = *controller.bottomBar()->acceptButton();

    const double heightBefore = controller.screenState().headerOriginalHeight().value_or(0);
    pickLanguage(header, "DE");

    // Waiting: the picker is closed, the button shows the pick, the overlay covers the window and takes clicks.
    ASSERT_EQ(screen.languageRequests.size(), 1U);
    EXPECT_EQ(screen.languageRequests[0].language, "de");
    EXPECT_FALSE(header.languageButton()->isInputViewShown());
    EXPECT_EQ(header.languageButton()->text(), "DE");
    QPointer<QWidget> overlay = overlayOn(window);
    ASSERT_FALSE(overlay.isNull());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_NE(overlay->findChild<QWidget*>(QStringLiteral("activityIndicator")), nullptr);
    EXPECT_EQ(window.childAt(accept.mapTo(&window, accept.rect().center())), overlay.data());
    clickThroughWindow(window, accept);
    EXPECT_TRUE(screen.decisions.empty());
    EXPECT_EQ(screen.dismissCount, 0);
    // It follows the window's size.
    window.resize(400, 700);
    ScreenHarness::settle();
    EXPECT_EQ(overlay->geometry(), window.rect());

    // The facade answers later, on the main queue.
    platform::MainQueue queue;
    platform::ui::QueuePump pump(queue);
    auto answer = screen.languageRequests[0].onSuccess;
    // The German title is long enough to take a second line.
    models::ViewData german = screentest::gdprViewData("de");
    german.gdprUI->firstLayer.title += " und alles, was Sie über Cookies wissen sollten";
    queue.post([answer, german] { answer(german); });
    EXPECT_FALSE(overlay.isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isNull(); }, 5000));

    const auto& texts = *german.gdprUI;
    EXPECT_EQ(controller.screenState().localizedSettings().language().selected, "de");
    EXPECT_EQ(header.label()->text().toStdString(), texts.firstLayer.title);
    EXPECT_EQ(header.languageButton()->text(), "DE");
    // The show-more label takes the new text and still reads as a link.
    ASSERT_NE(header.showMoreDescription(), nullptr);
    EXPECT_EQ(header.showMoreDescription()->text(), "Mehr lesen");
    EXPECT_TRUE(header.showMoreDescription()->font().underline());
    // The longer texts made the header taller: the collapsing views take the new height.
    ASSERT_TRUE(controller.screenState().headerOriginalHeight().has_value());
    EXPECT_NE(*controller.screenState().headerOriginalHeight(), heightBefore);
    EXPECT_EQ(*controller.screenState().headerOriginalHeight(), header.laidOutHeight());
    clickThroughWindow(window, accept);
    EXPECT_EQ(screen.decisions.size(), 1U);
}

TEST(LanguageChangeTest, TheSettingsOwnCodeIsSentForThePickedRow)
{
    struct Case {
        const char* name;
        std::vector<std::string> available;
        QString pick;
        std::string sent;
    };
    const Case cases[] = {
        {"lower-case code", {"en", "de"}, "DE", "de"},
        {"region kept as written", {"en", "pt-BR"}, "PT-BR", "pt-BR"},
        {"upper-case code", {"en", "FR"}, "FR", "FR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenHarness screen(gdprWithLanguages(c.available, "en"));
        screen.show();
        Header& header = *screen.controller().header();

        pickLanguage(header, c.pick);
        // The same for a text handed over directly.
        header.handleLanguageChange(c.pick);

        ASSERT_EQ(screen.languageRequests.size(), 2U);
        EXPECT_EQ(screen.languageRequests[0].language, c.sent);
        EXPECT_EQ(screen.languageRequests[1].language, c.sent);
        EXPECT_EQ(header.languageButton()->text(), c.pick);
    }
}

TEST(LanguageChangeTest, AFailedChangeRemovesTheOverlayAndRestoresTheButton)
{
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "answered inside the call" : "answered later");
        ScreenHarness screen(gdprWithLanguages({"en", "de"}, "en"));
        QWidget& window = screen.show();
        controllers::MainViewController& controller = screen.controller();
        Header& header = *controller.header();
        const std::string title = header.label()->text().toStdString();
        if (atOnce) screen.answerLanguagesAtOnce = [](const std::string&) { return std::nullopt; };

        pickLanguage(header, "DE");
        if (!atOnce) {
            ASSERT_NE(overlayOn(window), nullptr);
            ASSERT_EQ(screen.languageRequests.size(), 1U);
            screen.languageRequests[0].onError();
        }
        ScreenHarness::settle();

        EXPECT_EQ(overlayOn(window), nullptr);
        EXPECT_EQ(header.languageButton()->text(), "EN");
        // The picker marks the language in effect, not the failed pick.
        EXPECT_EQ(header.languagePicker()->selectedRow(), 0);
        EXPECT_EQ(header.label()->text().toStdString(), title);
        // The screen takes clicks again.
        clickThroughWindow(window, *controller.bottomBar()->acceptButton());
        EXPECT_EQ(screen.decisions.size(), 1U);
    }
}

TEST(LanguageChangeTest, TheTCFVariantReTextsTheWorkingCopyAndRebuildsThePane)
{
    models::ViewData data = screentest::tcfViewData();
    data.tcfUI->language.available = {"en", "de"};
    data.tcfUI->language.isSelectorEnabled = true;
    ScreenHarness screen(data);
    QWidget& window = screen.show();
    controllers::MainViewController& controller = screen.controller();

    // A choice the user made before the change stays.
    models::TCFGlobalState& working = controller.tcfGlobalState();
    ASSERT_TRUE(working.tcfData.has_value());
    working.tcfData->vendors[1].consent = true;
    QPointer<QWidget> oldPane = controller.content()->tcfFirstLayerPane()->container();

    models::ViewData german = screentest::tcfViewData(" [de]");
    german.tcfUI->language = data.tcfUI->language;
    german.tcfUI->language.selected = "de";
    german.tcfUI->buttons.manageSettings.label = "Einstellungen";
    screen.answerLanguagesAtOnce = [&](const std::string& code) -> std::optional<models::ViewData> {
        EXPECT_EQ(code, "de");
        // The overlay is up while the facade works.
        EXPECT_NE(overlayOn(window), nullptr);
        return german;
    };
    Header& header = *controller.header();
    pickLanguage(header, "DE");

    // Answered inside the call: added and removed in the same turn.
    EXPECT_EQ(overlayOn(window), nullptr);
    EXPECT_EQ(working.tcfData->purposes[0].name, german.tcfData.purposes[0].name);
    EXPECT_TRUE(working.tcfData->vendors[1].consent);
    EXPECT_EQ(header.label()->text().toStdString(), german.tcfUI->firstLayer.title);
    EXPECT_EQ(header.tcfHeaderLinks()->manageSettingsLabel()->text(), "Einstellungen");
    ScreenHarness::settle();
    EXPECT_TRUE(oldPane.isNull());
    ASSERT_NE(controller.content()->tcfFirstLayerPane(), nullptr);
    EXPECT_TRUE(controller.content()->tcfFirstLayerPane()->container()->isVisible());
}

TEST(LanguageChangeTest, AnAnswerAfterTheScreenIsGoneTouchesNothing)
{
    // The host keeps its own window; the screen is a part of it.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    ScreenHarness screen(gdprWithLanguages({"en", "de"}, "en"));
    layout->addWidget(screen.controller().view());
    host.resize(375, 812);
    host.show();
    ScreenHarness::settle();

    pickLanguage(*screen.controller().header(), "DE");
    pickLanguage(*screen.controller().header(), "EN");
    ASSERT_NE(overlayOn(host), nullptr);
    ASSERT_EQ(screen.languageRequests.size(), 2U);
    const std::vector<screentest::LanguageRequest> requests = screen.languageRequests;

    screen.destroyController();
    // The overlays went with the screen, not with the host's window.
    EXPECT_EQ(overlayOn(host), nullptr);

    requests[0].onSuccess(screentest::gdprViewData("de"));
    requests[1].onError();
    ScreenHarness::settle();
    EXPECT_EQ(overlayOn(host), nullptr);
}

}  // namespace
}  // namespace vardenix::containers
