// The consent screen by keyboard and screen reader: in every state a person
// reaches, every interactive object of the accessibility tree is named after
// what a person sees, with its role and state; Tab goes once round the
// screen in reading order, each stop a control in sight with a focus ring;
// and a person without a mouse opens a card, switches a service, reaches the
// TCF second layer and comes back.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFocusFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/Accessibility.h"
#include "components/Card.h"
#include "components/CustomButton.h"
#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "components/ExpandArrow.h"
#include "components/HistoryTable.h"
#include "components/LinkGestureRecognizer.h"
#include "components/Select.h"
#include "components/TapGestureRecognizer.h"
#include "containers/BottomBar.h"
#include "containers/Header.h"
#include "containers/ScreenLayout.h"
#include "containers/TCF/TCFHeaderLinks.h"
#include "controllers/Layer.h"
#include "controllers/MainViewController.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/containers/ScreenStates.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::containers {
namespace {

using controllers::Layer;
using screentest::Publisher;
using screentest::ScreenHarness;
using screentest::State;

std::string text(const QString& value)
{
    return value.toStdString();
}

// The label a person sees nearest to `widget`: within its card or row, the
// few views around it.
std::vector<QString> captionsNear(const QWidget& widget)
{
    std::vector<QString> captions;
    const QWidget* around = widget.parentWidget();
    for (int level = 0; around && level < 3; ++level, around = around->parentWidget()) {
        for (const QLabel* label : around->findChildren<QLabel*>()) {
            if (label != &widget && label->isVisible() && !label->text().isEmpty()) {
                captions.push_back(components::accessibleNameOf(*const_cast<QLabel*>(label)));
            }
        }
    }
    return captions;
}

bool startsWithACaption(const QString& name, const std::vector<QString>& captions)
{
    return std::any_of(captions.begin(), captions.end(),
                       [&](const QString& caption) { return !caption.isEmpty() && name.startsWith(caption); });
}

bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Link:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::ListItem: return true;
    default: return false;
    }
}

// Every shown object of the tree under `node` that a person can act on or
// move focus to. A tab list or a list (the language picker) is only the
// frame of its tabs or rows, which are checked themselves.
void collectInteractive(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& found)
{
    if (!node || !node->isValid() || node->state().invisible) return;
    const bool frame = node->role() == QAccessible::PageTabList || node->role() == QAccessible::List;
    const bool focusable = node->state().focusable && !frame;
    if (isInteractive(node->role()) || focusable) found.push_back(node);
    for (int index = 0; index < node->childCount(); ++index) collectInteractive(node->child(index), found);
}

// Checks every interactive object of the shown screen (and of an open
// language picker): named, and named, typed and stated as its widget is.
void checkTree(QWidget& window)
{
    std::vector<QAccessibleInterface*> found;
    collectInteractive(QAccessible::queryAccessibleInterface(&window), found);
    if (components::Select* select = screentest::languageButton(window); select && select->isInputViewShown()) {
        collectInteractive(QAccessible::queryAccessibleInterface(select->inputView()), found);
    }
    ASSERT_FALSE(found.empty());

    // The language list is named, and its rows read each language by its
    // own name, not by its code.
    if (components::Select* select = screentest::languageButton(window); select && select->isInputViewShown()) {
        auto* list = qobject_cast<QListWidget*>(select->inputView());
        ASSERT_NE(list, nullptr);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
        EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty());
        for (int row = 0; row < list->count(); ++row) {
            const QString code = list->item(row)->text();
            const QString heard = list->item(row)->data(Qt::AccessibleTextRole).toString();
            EXPECT_EQ(heard, components::Select::languageName(code));
            EXPECT_NE(heard, code);
            if (code == QStringLiteral("EN")) {
                EXPECT_EQ(heard, QStringLiteral("English"));
            } else if (code == QStringLiteral("DE")) {
                EXPECT_EQ(heard, QStringLiteral("Deutsch"));
            }
        }
    }

    for (QAccessibleInterface* node : found) {
        const QString name = node->text(QAccessible::Name);
        auto* widget = qobject_cast<QWidget*>(node->object());
        const std::string what = widget
                                     ? text(widget->metaObject()->className()) + " '" + text(widget->objectName()) + "'"
                                     : "role " + std::to_string(node->role());
        SCOPED_TRACE(what + " named '" + text(name) + "'");
        EXPECT_FALSE(name.trimmed().isEmpty());
        // Names are what a person hears, never an identifier.
        EXPECT_FALSE(name.endsWith(QStringLiteral("Radio")));
        EXPECT_NE(name, QStringLiteral("segmentedControl"));
        if (!widget) continue;
        const QAccessible::State state = node->state();
        EXPECT_EQ(state.disabled, !widget->isEnabled());

        if (auto* toggle = qobject_cast<components::CustomSwitch*>(widget)) {
            EXPECT_EQ(node->role(), QAccessible::CheckBox);
            EXPECT_TRUE(state.checkable);
            EXPECT_EQ(state.checked, toggle->isOn());
            EXPECT_TRUE(startsWithACaption(name, captionsNear(*widget)));
            if (!toggle->accessibilityIdentifier().isNull()) {
                EXPECT_EQ(toggle->objectName(), toggle->accessibilityIdentifier());
            }
        } else if (auto* arrow = qobject_cast<components::ExpandArrow*>(widget)) {
            EXPECT_EQ(node->role(), QAccessible::Button);
            EXPECT_TRUE(state.expandable);
            EXPECT_EQ(state.expanded, arrow->isTurned());
            EXPECT_EQ(state.collapsed, !arrow->isTurned());
            EXPECT_TRUE(startsWithACaption(name, captionsNear(*widget)));
        } else if (auto* button = qobject_cast<components::CustomButton*>(widget)) {
            EXPECT_EQ(node->role(), QAccessible::Button);
            EXPECT_EQ(name, button->text());
            EXPECT_TRUE(button->objectName().endsWith(QStringLiteral("Button")));
        } else if (auto* select = qobject_cast<components::Select*>(widget)) {
            EXPECT_EQ(node->role(), QAccessible::ComboBox);
            EXPECT_EQ(name, components::Select::languageName(select->text()));
            EXPECT_NE(name, select->text());
            EXPECT_EQ(node->text(QAccessible::Value), select->text());
        } else if (widget->findChild<components::LinkGestureRecognizer*>(QString(), Qt::FindDirectChildrenOnly)) {
            EXPECT_EQ(node->role(), QAccessible::Link);
        } else if (node->role() == QAccessible::PageTab) {
            EXPECT_TRUE(qobject_cast<QTabBar*>(widget));
        }
        if (widget->focusPolicy() & Qt::TabFocus) {
            EXPECT_TRUE(state.focusable);
        }
    }
}

// ---- Tab order --------------------------------------------------------------

// Which part of the frame holds `widget`: 0 the header, then the pane's
// views in order, last the bottom bar; -1 for none.
int regionOf(const controllers::MainViewController& controller, const QWidget* widget)
{
    ScreenLayout* layout = controller.screenLayout();
    std::vector<QWidget*> regions{layout->headerWidget()};
    for (QWidget* view : layout->paneWidgets()) regions.push_back(view);
    regions.push_back(layout->bottomBarWidget());
    for (std::size_t index = 0; index < regions.size(); ++index) {
        if (regions[index] && (regions[index] == widget || regions[index]->isAncestorOf(widget)))
            return static_cast<int>(index);
    }
    return -1;
}

// Where `widget` sits in `region` whatever the scroll areas' offsets: the
// content of a scroll area counts from its top.
QRect placeIn(const QWidget& widget, const QWidget& region)
{
    QPoint at;
    for (const QWidget* view = &widget; view && view != &region; view = view->parentWidget()) {
        const QWidget* parent = view->parentWidget();
        const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
        if (!(area && parent == area->viewport())) at += view->pos();
    }
    return {at, widget.size()};
}

// The innermost scroll area around `widget`, or null. Positions compare
// only within one: a view under a scrolling part (the TCF links under the
// header's column) comes after all of that part's content.
const QAbstractScrollArea* scrollAreaOf(const QWidget& widget)
{
    for (const QWidget* view = widget.parentWidget(); view; view = view->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(view)) return area;
    }
    return nullptr;
}

// Whether every scroll area around `widget` shows it whole.
bool inSight(const QWidget& widget)
{
    for (const QWidget* view = widget.parentWidget(); view; view = view->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(view)) {
            const QRect shown(widget.mapTo(area->viewport(), QPoint(0, 0)), widget.size());
            if (!area->viewport()->rect().contains(shown)) return false;
        }
    }
    return true;
}

// Whether the card `widget` stands on in a scrolling pane shows its top (its
// title) too, wherever the two fit in sight together with room around them:
// a switch in sight under a name scrolled away reads as nobody's.
bool cardTitleInSight(const QWidget& widget)
{
    const components::Card* card = nullptr;
    for (const QWidget* view = widget.parentWidget(); view; view = view->parentWidget()) {
        if (const auto* area = qobject_cast<const components::CustomScrollView*>(view)) {
            if (!card) return true;
            const int top = card->mapTo(area->viewport(), QPoint(0, 0)).y();
            const int bottom = widget.mapTo(area->viewport(), QPoint(0, widget.height())).y();
            const int room = 2 * components::CustomScrollView::revealMargin;
            return bottom - top + room > area->viewport()->height() || top >= 0;
        }
        if (qobject_cast<const QAbstractScrollArea*>(view)) return true;
        if (const auto* around = qobject_cast<const components::Card*>(view)) card = around;
    }
    return true;
}

bool ringShown(const QWidget& control)
{
    const QWidget* parent = control.parentWidget();
    if (!parent) return false;
    for (const QFocusFrame* ring : parent->findChildren<QFocusFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (ring->isVisible() && ring->geometry().contains(control.geometry())) return true;
    }
    return false;
}

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    ScreenHarness::settle();
}

void activate(QWidget& window)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
}

// A stop as one Tab met it: the vendors table hands a card scrolled out of
// reach to a row coming into it, so one widget can be the stop of one row
// and, later in a round, of another. What a stop stands for is its widget
// and its name; where it stood, whether it was in sight and ringed, is
// taken when it had the focus.
struct MetStop {
    QWidget* widget = nullptr;
    QString name;
    int region = -1;
    QRect place;
    const QWidget* parent = nullptr;
    const QAbstractScrollArea* area = nullptr;
    bool inSight = false;
    bool titleInSight = false;
    bool ringed = false;
    bool headerShown = false;
    bool operator==(const MetStop& other) const { return widget == other.widget && name == other.name; }
};

MetStop metStop(const controllers::MainViewController& controller, QWidget& stop)
{
    MetStop met;
    met.widget = &stop;
    met.name = components::accessibleNameOf(stop);
    met.region = regionOf(controller, &stop);
    if (met.region == 0) {
        met.place = placeIn(stop, *controller.screenLayout()->headerWidget());
    } else if (met.region == regionOf(controller, controller.bottomBar()->container())) {
        met.place = placeIn(stop, *controller.bottomBar()->container());
    } else if (met.region > 0) {
        met.place = placeIn(stop, *controller.screenLayout()->paneWidgets()[static_cast<std::size_t>(met.region - 1)]);
    }
    met.parent = stop.parentWidget();
    met.area = scrollAreaOf(stop);
    met.inSight = inSight(stop);
    met.titleInSight = cardTitleInSight(stop);
    met.ringed = ringShown(stop);
    met.headerShown = controller.screenLayout()->paneTop()->constant() > 0.0;
    return met;
}

std::vector<MetStop> metStops(const controllers::MainViewController& controller, const std::vector<QWidget*>& stops)
{
    std::vector<MetStop> met;
    for (QWidget* stop : stops) met.push_back(metStop(controller, *stop));
    return met;
}

// The stops one Tab after another meets, from no focus until the first
// stop comes round again (at most `limit`).
std::vector<MetStop> tabRound(const controllers::MainViewController& controller, bool backwards, int limit = 400)
{
    std::vector<MetStop> round;
    for (int step = 0; step < limit; ++step) {
        if (backwards) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        } else {
            press(Qt::Key_Tab);
        }
        QWidget* now = QApplication::focusWidget();
        if (!now) break;
        MetStop met = metStop(controller, *now);
        if (!round.empty() && met == round.front()) break;
        round.push_back(std::move(met));
    }
    return round;
}

std::vector<QString> namesOf(const std::vector<MetStop>& stops)
{
    std::vector<QString> names;
    for (const MetStop& stop : stops) names.push_back(stop.name);
    return names;
}

// One Tab round of the shown screen: every stop once, in reading order,
// each a named control in sight with its ring; Backtab goes the same round
// backwards.
void checkTabRound(ScreenHarness& screen, QWidget& window)
{
    activate(window);
    auto* scope = qobject_cast<components::FocusScope*>(&window);
    ASSERT_NE(scope, nullptr);
    const controllers::MainViewController& controller = screen.controller();
    const std::vector<MetStop> stops = metStops(controller, scope->stops());
    ASSERT_FALSE(stops.empty());

    const std::vector<MetStop> round = tabRound(controller, false);
    // The vendors table builds its rows as they come near the visible area
    // and hands on the cards of rows gone far from it, so a round meets
    // rows built on its way: every stop there was at the start, and every
    // stop there is now, comes once, and no stop comes twice.
    for (const MetStop& stop : stops) EXPECT_EQ(std::count(round.begin(), round.end(), stop), 1) << text(stop.name);
    for (const MetStop& stop : metStops(controller, scope->stops())) {
        EXPECT_EQ(std::count(round.begin(), round.end(), stop), 1) << text(stop.name);
    }
    for (const MetStop& stop : round) EXPECT_EQ(std::count(round.begin(), round.end(), stop), 1) << text(stop.name);
    int lastRegion = 0;
    const MetStop* previous = nullptr;
    for (const MetStop& stop : round) {
        SCOPED_TRACE(text(stop.widget->metaObject()->className()) + " '" + text(stop.name) + "'");
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(stop.widget));
        EXPECT_FALSE(stop.name.isEmpty() && !qobject_cast<QTabBar*>(stop.widget));
        EXPECT_GE(stop.region, lastRegion);
        if (previous && stop.region == lastRegion && previous->parent != stop.parent && previous->area == stop.area) {
            // Never back up the screen within one part of it (views of one
            // row, as a switch beside a tall caption and its card's arrow
            // at the row's top, go left to right).
            EXPECT_FALSE(stop.place.bottom() < previous->place.top()) << "above the stop before it";
        }
        // Each stop Tab reaches is in sight with its ring, and with the
        // title of its card; the header is shown when focus is in it, not
        // under the pane.
        EXPECT_TRUE(stop.inSight);
        EXPECT_TRUE(stop.titleInSight);
        EXPECT_TRUE(stop.ringed);
        if (stop.region == 0) {
            EXPECT_TRUE(stop.headerShown);
        }
        lastRegion = stop.region;
        previous = &stop;
    }

    // Backtab goes the same round backwards, each stop in sight with its
    // ring (a card handed on may carry a row's stops on other widgets than
    // going down, so the rounds compare by name).
    std::vector<MetStop> back = tabRound(controller, true);
    ASSERT_FALSE(back.empty());
    // The first Backtab from no focus lands on the last stop.
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(namesOf(back), namesOf(round));
    for (const MetStop& stop : back) {
        SCOPED_TRACE(text(stop.name));
        EXPECT_TRUE(stop.inSight);
        EXPECT_TRUE(stop.titleInSight);
        EXPECT_TRUE(stop.ringed);
        if (stop.region == 0) {
            EXPECT_TRUE(stop.headerShown);
        }
    }
}

// The decision buttons come in their visual order: accept all and deny all
// side by side, save under them, the powered-by line last.
void checkDecisionButtons(ScreenHarness& screen, QWidget& window)
{
    activate(window);
    auto* scope = qobject_cast<components::FocusScope*>(&window);
    ASSERT_NE(scope, nullptr);
    const std::vector<QWidget*> stops = scope->stops();
    std::vector<QString> names;
    QWidget* bar = screen.controller().bottomBar()->container();
    for (QWidget* stop : stops) {
        if (bar->isAncestorOf(stop)) names.push_back(stop->objectName());
    }
    std::vector<QString> expected{QStringLiteral("acceptAllButton")};
    if (screen.controller().bottomBar()->denyButton()) expected.push_back(QStringLiteral("denyAllButton"));
    expected.push_back(QStringLiteral("saveChangesButton"));
    if (screen.controller().bottomBar()->bottomLabel()) expected.push_back(QString());
    EXPECT_EQ(names, expected);
    // The header comes first: the language field.
    ASSERT_NE(screen.controller().header()->languageButton(), nullptr);
    EXPECT_EQ(stops.front(), screen.controller().header()->languageButton());
}

// Every view that takes a tap has a keyboard stop: itself, one inside it
// (a card's arrow), or the control beside it that it shares its action with.
void checkEveryTapIsReached(QWidget& window)
{
    auto* scope = qobject_cast<components::FocusScope*>(&window);
    ASSERT_NE(scope, nullptr);
    const std::vector<QWidget*> stops = scope->stops();
    std::vector<QWidget*> tapped;
    for (QWidget* view : window.findChildren<QWidget*>()) {
        if (!view->isVisible()) continue;
        const auto direct = Qt::FindDirectChildrenOnly;
        if (view->findChild<components::TapGestureRecognizer*>(QString(), direct) ||
            view->findChild<components::LinkGestureRecognizer*>(QString(), direct) ||
            view->findChild<components::ToggleHistoryTable*>(QString(), direct)) {
            tapped.push_back(view);
        }
    }
    for (QWidget* view : tapped) {
        const QString name = components::accessibleNameOf(*view);
        const bool reached = std::any_of(stops.begin(), stops.end(), [&](QWidget* stop) {
            return stop == view || view->isAncestorOf(stop) ||
                   (stop->parentWidget() == view->parentWidget() && !name.isEmpty() &&
                    components::accessibleNameOf(*stop) == name);
        });
        EXPECT_TRUE(reached) << text(view->metaObject()->className()) << " '" << text(view->objectName()) << "' "
                             << text(name);
    }
}

std::vector<Publisher> accessibilityPublishers(sdk::UI_VARIANT variant)
{
    // The sample publisher and the stress publisher at base size 14.
    std::vector<Publisher> chosen;
    for (const Publisher& publisher : screentest::publishers(variant)) {
        if (publisher.name.ends_with("-sample") || publisher.name.ends_with("-stress-14")) chosen.push_back(publisher);
    }
    return chosen;
}

void checkEveryState(sdk::UI_VARIANT variant)
{
    for (const State& state : screentest::states()) {
        if (state.variant != variant) continue;
        for (const Publisher& publisher : accessibilityPublishers(variant)) {
            SCOPED_TRACE(publisher.name + " / " + state.name);
            ScreenHarness screen(publisher.data("en"));
            screen.answerLanguagesAtOnce = [&publisher](const std::string& language) {
                return std::optional<models::ViewData>(publisher.data(language));
            };
            QWidget& window = screen.show();
            state.reach(screen, window);
            if (::testing::Test::HasFatalFailure()) return;
            ScreenHarness::settle();
            checkTree(window);
            // An open picker is a popup with the keyboard of its own.
            if (components::Select* select = screentest::languageButton(window); select && select->isInputViewShown())
                continue;
            checkEveryTapIsReached(window);
            checkDecisionButtons(screen, window);
            checkTabRound(screen, window);
            // Focus by a tap shows no ring.
            for (auto* toggle : window.findChildren<components::CustomSwitch*>()) {
                if (!toggle->isVisible() || !toggle->isEnabled() || !inSight(*toggle)) continue;
                toggle->clearFocus();
                QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
                ScreenHarness::settle();
                EXPECT_TRUE(toggle->hasFocus());
                EXPECT_FALSE(ringShown(*toggle));
                break;
            }
        }
    }
}

TEST(ScreenAccessibilityTest, EveryStateOfTheDefaultVariantIsNamedAndTabbedInReadingOrder)
{
    checkEveryState(sdk::UI_VARIANT::DEFAULT);
}

TEST(ScreenAccessibilityTest, EveryStateOfTheTCFVariantIsNamedAndTabbedInReadingOrder)
{
    checkEveryState(sdk::UI_VARIANT::TCF);
}

// ---- A person without a mouse ------------------------------------------------

// Tabs (or backtabs) until `wanted` holds for the focused widget; null when
// a whole round passes without it.
QWidget* tabTo(const std::function<bool(QWidget&)>& wanted, bool backwards = false)
{
    QWidget* first = nullptr;
    for (int step = 0; step < 400; ++step) {
        if (backwards) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        } else {
            press(Qt::Key_Tab);
        }
        QWidget* now = QApplication::focusWidget();
        if (!now) return nullptr;
        if (wanted(*now)) return now;
        if (now == first) return nullptr;
        if (!first) first = now;
    }
    return nullptr;
}

TEST(ScreenAccessibilityTest, APersonOpensACardSwitchesAServiceAndSavesByKeyboardAlone)
{
    ScreenHarness screen(screentest::sampleGdpr("en"));
    QWidget& window = screen.show();
    activate(window);

    // The arrow of the first category whose services a person may switch.
    QWidget* arrow = tabTo([](QWidget& focused) {
        auto* found = qobject_cast<components::ExpandArrow*>(&focused);
        if (!found) return false;
        for (auto* toggle : found->parentWidget()->findChildren<components::CustomSwitch*>()) {
            if (toggle->isEnabled()) return true;
        }
        return false;
    });
    ASSERT_NE(arrow, nullptr);
    press(Qt::Key_Space);
    ASSERT_TRUE(qobject_cast<components::ExpandArrow*>(arrow)->isTurned());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(arrow)->state().expanded);

    auto* service = qobject_cast<components::CustomSwitch*>(tabTo([](QWidget& focused) {
        auto* toggle = qobject_cast<components::CustomSwitch*>(&focused);
        return toggle && toggle->isChildren();
    }));
    ASSERT_NE(service, nullptr);
    const bool was = service->isOn();
    const std::string serviceId = service->serviceId();
    press(Qt::Key_Space);
    EXPECT_EQ(service->isOn(), !was);
    // The ring around the switch that keyboard focus is on, for a person to look at.
    screentest::saveToGallery(window, QStringLiteral("keyboard-focus-service-switch"));

    QWidget* save = tabTo([](QWidget& focused) { return focused.objectName() == QStringLiteral("saveChangesButton"); });
    ASSERT_NE(save, nullptr);
    press(Qt::Key_Return);
    ASSERT_EQ(screen.decisions.size(), 1U);
    EXPECT_EQ(screen.decisions.front().callback, "updateServices");
    ASSERT_TRUE(screen.decisions.front().gdprUserDecisions);
    const auto& decided = *screen.decisions.front().gdprUserDecisions;
    const auto found = std::find_if(decided.begin(), decided.end(),
                                    [&](const sdk::UserDecision& decision) { return decision.serviceId == serviceId; });
    ASSERT_NE(found, decided.end());
    EXPECT_EQ(found->status, !was);
}

TEST(ScreenAccessibilityTest, APersonReachesTheTCFSecondLayerAndComesBackByKeyboardAlone)
{
    ScreenHarness screen(screentest::sampleTcf("en"));
    QWidget& window = screen.show();
    activate(window);
    const auto& buttons = screen.controller().data().tcfUI->buttons;
    const auto named = [](const std::string& caption) {
        return [caption = QString::fromStdString(caption)](QWidget& focused) {
            return components::accessibleNameOf(focused) == caption;
        };
    };

    ASSERT_NE(tabTo(named(buttons.manageSettings.label)), nullptr);
    screentest::saveToGallery(window, QStringLiteral("keyboard-focus-manage-settings"));
    press(Qt::Key_Return);
    ASSERT_EQ(screen.controller().currentLayer(), Layer::SECOND_PURPOSE);

    // A purpose's consent, switched by Space.
    auto* purpose = qobject_cast<components::CustomSwitch*>(tabTo([](QWidget& focused) {
        auto* toggle = qobject_cast<components::CustomSwitch*>(&focused);
        return toggle && toggle->type() == components::SwitchKind::Purpose;
    }));
    ASSERT_NE(purpose, nullptr);
    const bool was = purpose->isOn();
    const int purposeId = std::stoi(purpose->switchId());
    press(Qt::Key_Space);
    EXPECT_EQ(purpose->isOn(), !was);

    // Back to the first layer by the close icon, a few Backtabs away.
    ASSERT_NE(tabTo(named("Close"), true), nullptr);
    press(Qt::Key_Enter);
    ASSERT_EQ(screen.controller().currentLayer(), Layer::FIRST);

    ASSERT_NE(tabTo(named(buttons.showVendorTab.label)), nullptr);
    press(Qt::Key_Space);
    ASSERT_EQ(screen.controller().currentLayer(), Layer::SECOND_VENDORLIST);
    ASSERT_NE(tabTo(named("Close")), nullptr);
    press(Qt::Key_Return);
    ASSERT_EQ(screen.controller().currentLayer(), Layer::FIRST);

    // The choice made on the second layer is saved from the first.
    ASSERT_NE(tabTo([](QWidget& focused) { return focused.objectName() == QStringLiteral("saveChangesButton"); }),
              nullptr);
    press(Qt::Key_Return);
    ASSERT_EQ(screen.decisions.size(), 1U);
    ASSERT_TRUE(screen.decisions.front().tcfUserDecisions);
    const auto& purposes = screen.decisions.front().tcfUserDecisions->purposes;
    ASSERT_TRUE(purposes);
    const auto found = std::find_if(purposes->begin(), purposes->end(),
                                    [&](const auto& decision) { return decision.id == purposeId; });
    ASSERT_NE(found, purposes->end());
    EXPECT_EQ(found->consent, !was);
}

template <class View>
View* firstShown(QWidget& window)
{
    for (View* view : window.findChildren<View*>()) {
        if (view->isVisible()) return view;
    }
    return nullptr;
}

// A control may go while it has keyboard focus (a screen closed, a pane
// rebuilt): the views watching it let it go without touching it as what it
// no longer is (the sanitizers see to that).
TEST(ScreenAccessibilityTest, ControlsWithKeyboardFocusGoWithTheirScreen)
{
    const auto focusedAndClosed = [](const std::function<QWidget*(QWidget&)>& control) {
        ScreenHarness screen(screentest::sampleGdpr("en"));
        QWidget& window = screen.show();
        activate(window);
        screentest::showTab(window, 1);
        // The first service card, open.
        screentest::click(firstShown<components::ExpandArrow>(window));
        QWidget* focused = control(window);
        ASSERT_NE(focused, nullptr);
        focused->setFocus(Qt::TabFocusReason);
        ScreenHarness::settle();
        ASSERT_TRUE(focused->hasFocus());
        EXPECT_TRUE(ringShown(*focused));
        screen.destroyController();
    };
    focusedAndClosed([](QWidget& window) -> QWidget* {
        for (auto* toggle : window.findChildren<components::ToggleHistoryTable*>()) {
            if (toggle->label() && toggle->label()->isVisible()) return toggle->label();
        }
        return nullptr;
    });
    focusedAndClosed([](QWidget& window) { return firstShown<components::ExpandArrow>(window); });
}

// ---- Focus after a change of view -------------------------------------------

QWidget* firstStopInSight(QWidget& window)
{
    auto* scope = qobject_cast<components::FocusScope*>(&window);
    if (!scope) return nullptr;
    for (QWidget* stop : scope->stops()) {
        if (components::isInSight(*stop)) return stop;
    }
    return nullptr;
}

// Where focus sits after a change of view: on the new view's first control
// in sight, with its ring when the person used the keyboard.
void expectFocusOnTheFirstControl(QWidget& window, bool ringed)
{
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    SCOPED_TRACE(text(focused->metaObject()->className()) + " '" + text(components::accessibleNameOf(*focused)) + "'");
    EXPECT_TRUE(window.isAncestorOf(focused));
    EXPECT_TRUE(components::isInSight(*focused));
    EXPECT_EQ(focused, firstStopInSight(window));
    EXPECT_EQ(ringShown(*focused), ringed);
}

TEST(ScreenAccessibilityTest, AfterEachChangeOfViewFocusSitsOnTheFirstControlOfTheNewView)
{
    ScreenHarness screen(screentest::sampleTcf("en"));
    screen.answerLanguagesAtOnce = [](const std::string& language) {
        return std::optional<models::ViewData>(screentest::sampleTcf(language));
    };
    QWidget& window = screen.show();
    activate(window);
    const auto& buttons = screen.controller().data().tcfUI->buttons;
    const auto named = [](const std::string& caption) {
        return [caption = QString::fromStdString(caption)](QWidget& focused) {
            return components::accessibleNameOf(focused) == caption;
        };
    };

    {
        SCOPED_TRACE("manage settings by keyboard");
        ASSERT_NE(tabTo(named(buttons.manageSettings.label)), nullptr);
        press(Qt::Key_Return);
        ASSERT_EQ(screen.controller().currentLayer(), Layer::SECOND_PURPOSE);
        expectFocusOnTheFirstControl(window, true);
    }
    {
        SCOPED_TRACE("close by keyboard");
        ASSERT_NE(tabTo(named("Close")), nullptr);
        press(Qt::Key_Space);
        ASSERT_EQ(screen.controller().currentLayer(), Layer::FIRST);
        expectFocusOnTheFirstControl(window, true);
    }
    {
        SCOPED_TRACE("vendor list by a click");
        screentest::click(screen.controller().header()->tcfHeaderLinks()->vendorListLabel());
        ASSERT_EQ(screen.controller().currentLayer(), Layer::SECOND_VENDORLIST);
        expectFocusOnTheFirstControl(window, false);
    }
    {
        SCOPED_TRACE("a language picked by keyboard");
        components::Select* select = screen.controller().header()->languageButton();
        ASSERT_NE(select, nullptr);
        ASSERT_NE(tabTo([select](QWidget& focused) { return &focused == select; }), nullptr);
        press(Qt::Key_Space);
        ASSERT_TRUE(select->isInputViewShown());
        auto* picker = qobject_cast<QListWidget*>(select->inputView());
        ASSERT_NE(picker, nullptr);
        const QList<QListWidgetItem*> rows = picker->findItems(QStringLiteral("DE"), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        picker->setCurrentItem(rows.front());
        QTest::keyClick(picker, Qt::Key_Return);
        ScreenHarness::settle();
        ASSERT_EQ(screen.controller().header()->languageButton()->text(), QStringLiteral("DE"));
        expectFocusOnTheFirstControl(window, true);
    }
}

// Space on a service's help icon shows the service's card on the other tab:
// focus goes on inside that card, never to the language field of a header
// the scroll to the card collapsed.
TEST(ScreenAccessibilityTest, SpaceOnAHelpIconPutsFocusInTheServiceCardItOpens)
{
    ScreenHarness screen(screentest::sampleGdpr("en"));
    QWidget& window = screen.show();
    activate(window);
    // The help icons sit in the categories' cards: open the last one that
    // has some, so that its service lies far down the other tab.
    screentest::expandEveryCard(window);
    QWidget* help = nullptr;
    for (QWidget* icon : window.findChildren<QWidget*>(QStringLiteral("helpIcon"))) {
        if (icon->isVisible()) help = icon;
    }
    ASSERT_NE(help, nullptr);
    ASSERT_NE(tabTo([help](QWidget& focused) { return &focused == help; }), nullptr);
    press(Qt::Key_Space);
    screentest::endMotion(window);

    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    SCOPED_TRACE(text(components::accessibleNameOf(*focused)));
    EXPECT_TRUE(components::isInSight(*focused));
    EXPECT_NE(focused, screen.controller().header()->languageButton());
    EXPECT_TRUE(ringShown(*focused));
    const auto* card = [focused]() -> const QWidget* {
        for (const QWidget* view = focused; view; view = view->parentWidget()) {
            if (view->objectName().startsWith(QStringLiteral("serviceCard"))) return view;
        }
        return nullptr;
    }();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(components::isInSight(*focused));
}

// A control that goes out of sight while it has focus (its tab hidden by a
// click on the other tab) hands focus on to the next control in sight in
// Tab order, not back to the top of the screen.
TEST(ScreenAccessibilityTest, FocusOnAControlThatGoesOutOfSightMovesOnToTheNextInSight)
{
    ScreenHarness screen(screentest::sampleGdpr("en"));
    QWidget& window = screen.show();
    activate(window);
    screentest::expandEveryCard(window);
    screentest::endMotion(window);
    QWidget* help = nullptr;
    for (QWidget* icon : window.findChildren<QWidget*>(QStringLiteral("helpIcon"))) {
        if (icon->isVisible() && components::isInSight(*icon)) help = icon;
    }
    ASSERT_NE(help, nullptr);
    ASSERT_NE(tabTo([help](QWidget& focused) { return &focused == help; }), nullptr);
    // The stops after it in Tab order that stay in sight: the decision buttons.
    auto* scope = qobject_cast<components::FocusScope*>(&window);
    ASSERT_NE(scope, nullptr);
    const std::vector<QWidget*> stops = scope->stops();
    const auto after = std::find(stops.begin(), stops.end(), help);
    ASSERT_NE(after, stops.end());

    screentest::showTab(window, 1);
    screentest::endMotion(window);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    SCOPED_TRACE(text(components::accessibleNameOf(*focused)));
    EXPECT_TRUE(components::isInSight(*focused));
    EXPECT_NE(std::find(after + 1, stops.end(), focused), stops.end());
    EXPECT_NE(focused, screen.controller().header()->languageButton());
}

// A scroll gesture whose end is still pending (its timer fires late on a
// busy machine) when keyboard focus brings the header back must not snap
// the header shut under that focus.
TEST(ScreenAccessibilityTest, AGestureEndingLateLeavesTheHeaderOpenUnderKeyboardFocus)
{
    ScreenHarness screen(screentest::stress({"tcf-sample", screentest::sampleTcf}, 14).data("en"));
    QWidget& window = screen.show();
    screen.controller().setCurrentLayer(Layer::SECOND_VENDORLIST);
    ScreenHarness::settle();
    screentest::expandEveryCard(window);
    screentest::endMotion(window);
    activate(window);
    auto* table = window.findChild<components::CustomScrollView*>(QStringLiteral("vendorsTableView"));
    ASSERT_NE(table, nullptr);
    // Scrolled down by the scroll bar: the header is gone, the gesture's
    // end is pending.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    ScreenHarness::settle();
    ASSERT_LE(screen.controller().screenLayout()->paneTop()->constant(), 0.0);

    // Keyboard focus goes to the header's language field.
    components::Select* select = screen.controller().header()->languageButton();
    ASSERT_NE(tabTo([select](QWidget& focused) { return &focused == select; }, true), nullptr);
    EXPECT_GT(screen.controller().screenLayout()->paneTop()->constant(), 0.0);

    // Every view's pending gesture ends now, as its late timer would.
    for (auto* view : window.findChildren<components::CustomScrollView*>()) view->endDragging();
    ScreenHarness::settle();
    EXPECT_GT(screen.controller().screenLayout()->paneTop()->constant(), 0.0);
    EXPECT_TRUE(components::isInSight(*select));
}

// Focus on the language field while the person scrolls the pane until the
// header is gone: focus goes on to a control in sight.
TEST(ScreenAccessibilityTest, FocusLeavesAHeaderThatScrollingTookOutOfSight)
{
    ScreenHarness screen(screentest::sampleGdpr("en"));
    QWidget& window = screen.show();
    activate(window);
    screentest::expandEveryCard(window);
    screentest::endMotion(window);
    components::Select* select = screen.controller().header()->languageButton();
    ASSERT_NE(select, nullptr);
    select->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(select->hasFocus());

    auto* pane = window.findChild<components::CustomScrollView*>(QStringLiteral("switchScrollView"));
    ASSERT_NE(pane, nullptr);
    ASSERT_GT(pane->verticalScrollBar()->maximum(), 0);
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    screentest::endMotion(window);
    ASSERT_LE(screen.controller().screenLayout()->paneTop()->constant(), 0.0);

    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_NE(focused, select);
    EXPECT_TRUE(components::isInSight(*focused));
    EXPECT_TRUE(pane->widget()->isAncestorOf(focused));
}

TEST(ScreenAccessibilityTest, TheTCFControllerIdCopyIconIsANamedStop)
{
    ScreenHarness screen(screentest::sampleTcf("en"));
    QWidget& window = screen.show();
    screen.controller().setCurrentLayer(Layer::SECOND_VENDORLIST);
    ScreenHarness::settle();
    auto* icon = window.findChild<QLabel*>(QStringLiteral("controllerIdCopyIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(components::accessibleNameOf(*icon).isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(icon)->role(), QAccessible::Button);
    activate(window);
    ASSERT_NE(tabTo([icon](QWidget& focused) { return &focused == icon; }, true), nullptr);
    EXPECT_TRUE(components::isInSight(*icon));
    EXPECT_TRUE(ringShown(*icon));
    QGuiApplication::clipboard()->clear();
    press(Qt::Key_Space);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), screentest::realControllerId);
}

}  // namespace
}  // namespace vardenix::containers
