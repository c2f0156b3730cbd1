// The states of the consent screen a person reaches, and the publishers
// they are shown with: what the screen's whole-screen tests walk.

#include "tests/containers/ScreenStates.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractScrollArea>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <optional>
#include <string_view>
#include <type_traits>

#include <boost/describe.hpp>

#include "components/CustomScrollView.h"
#include "components/ExpandArrow.h"
#include "components/HistoryTable.h"
#include "components/Picker.h"
#include "containers/Header.h"
#include "controllers/Layer.h"
#include "controllers/MainViewController.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::screentest {

using controllers::Layer;

// Real settings carry a 64-character controller id, one unbroken word.
const std::string realControllerId = "9f3c1e7a52b84d06a1e9c37f5b2d8e4a0c6f19b3d7e25a8c4f0b6e1d39a7c52e";

namespace {

// ---- The stress publisher -------------------------------------------------

// Every text of the settings, the categories, the services and the TCF data
// grows: plain texts by a long tail with an unbroken 30-letter word in it,
// addresses by a long path without a blank. Codes, ids, slugs and the
// customization keep their values.
constexpr std::string_view longTail =
    " and a rather long continuation that no publisher should write but some do, "
    "Datenverarbeitungsvereinbarungen included";
// Unlike the tail, which is appended, this text replaces the whole address, so a stretched address
// is this same value whatever stood there before.
constexpr std::string_view longPath =
    "https://www.an-unusually-long-publisher-domain-name.example.com/legal/documents/2026/privacy-and-cookie-"
    "policy/for-every-service-we-use/index.html?lang=en&section=all-the-sections";

// Matches whole names, case included, at whatever depth a field sits. A match on a record or list
// keeps everything below it, so "customization" leaves its entire subtree alone.
bool isKept(std::string_view field)
{
    for (std::string_view kept : {"id", "slug", "categorySlug", "selected", "available", "language", "customization",
                                  "version", "processorId", "templateId", "controllerId", "logoUrl"}) {
        if (field == kept) return true;
    }
    return false;
}

// Consulted only for strings that isKept did not already hold back. A field holding an address but
// missing here would get the plain tail, blanks and all, so a new address field belongs in this
// list.
bool isAddress(std::string_view field)
{
    for (std::string_view address :
         {"url", "partnerUrl", "policyUrl", "privacyPolicy", "cookiePolicy", "optOut", "dataProcessingAgreement"}) {
        if (field == address) return true;
    }
    return false;
}

// stretch and stretchMembers call each other. Without this declaration the call inside
// stretchMembers would not find stretch for a type such as std::string, whose own namespace is the
// only other place searched.
template <class T>
void stretch(T& value, std::string_view field);

template <class T>
void stretchMembers(T& record)
{
    // Visits the public members that Boost.Describe lists for T itself. Inherited members are not
    // included, and a member left out of the description stays unstretched. The member's declared
    // name is passed on as `field`, which is what the two name lists are compared with.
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

// Walks a value recursively and changes its strings in place, choosing the branch at compile time
// by type. Numbers, flags, enums and records without a description match no branch and stay as
// they are. A name "Essential" becomes "Essential and a rather long continuation ...", while a
// filled "policyUrl" becomes longPath.
template <class T>
void stretch(T& value, std::string_view field)
{
    // Checked before the type is looked at, so a kept field is skipped whether it is a string, a
    // list or a whole record.
    if (isKept(field)) return;
    if constexpr (std::is_same_v<T, std::string>) {
        if (isAddress(field)) {
            // Empty strings stay empty in both branches, so a text the publisher did not set does
            // not suddenly appear on the screen.
            if (!value.empty()) value = std::string(longPath);
        } else if (!value.empty()) {
            value += std::string(longTail);
        }
    } else if constexpr (IsOptional<T>::value) {
        // The contained value keeps the field's name, so an optional address is still treated as
        // an address; an unset optional stays unset.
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
    // Cleared first, so the service ends with exactly five entries even if it already had a
    // history or this runs twice on it.
    service.consent.history.clear();
    for (int i = 0; i < 5; ++i) {
        // Entries 0, 2 and 4 are true and explicit, 1 and 3 are false and implicit. Each is 86400
        // seconds, one day, after the one before, so the last lies 345600 seconds after the first.
        service.consent.history.push_back(screentest::historyEntry(
            i % 2 == 0, i % 2 == 0 ? CONSENT_TYPE::EXPLICIT : CONSENT_TYPE::IMPLICIT, 1763000000.0 + i * 86400.0));
    }
}

// A template because the two variants' settings are separate types; it needs only the fields named
// here to exist in both.
template <class Settings>
void offerEverything(Settings& settings, int baseSize)
{
    settings.customization.font.size = baseSize;
    settings.poweredBy.isEnabled = true;
    settings.buttons.denyAll.isEnabled = true;
    settings.language.isSelectorEnabled = true;
    // A list of two or more languages is left alone, while an empty list or one such as {"en"}
    // becomes {"en", "de"}, so that the selector has something to choose between.
    if (settings.language.available.size() < 2) settings.language.available = {"en", "de"};
}

// Works on its own copy of the snapshot and returns it. Stretching comes before the histories are
// made, so the fresh entries are not stretched themselves.
models::ViewData stressed(models::ViewData data, int baseSize)
{
    for (auto& category : data.categories) {
        // The name given for a top-level record is only a label, but it must not be one that
        // isKept knows, or the whole record would be skipped.
        stretch(category, "category");
        for (auto& service : category.services) giveHistory(service);
    }
    // The flat service list holds its own service objects beside those inside the categories, so
    // both have to be stretched and given histories.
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
    // Set directly, since the snapshot is stretched part by part and never as a whole.
    data.controllerId = realControllerId;
    return data;
}

}  // namespace

// ---- The publishers -------------------------------------------------------

models::ViewData sampleGdpr(const std::string& language)
{
    // The default variant's settings must be present in the returned snapshot, as they are
    // dereferenced below without a test.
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
    // English passes an empty string and "de" passes " [de]", which gives the two languages
    // different input.
    models::ViewData data = screentest::tcfViewData(language == "en" ? "" : " [" + language + "]");
    data.controllerId = realControllerId;
    data.tcfUI->language.isSelectorEnabled = true;
    data.tcfUI->language.available = {"en", "de"};
    // The selected language has to follow the request, because the call above receives only the
    // suffix and not the language code itself.
    data.tcfUI->language.selected = language;
    for (auto& category : data.categories) {
        for (auto& service : category.services) giveHistory(service);
    }
    return data;
}

namespace {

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
    // Copied up front because data.services grows inside the loop; iterating over it directly
    // would leave the iterator invalid once the vector reallocates.
    std::vector<services::settings::Service> originals = data.services;
    // Goes round the originals until 30 is reached. Twelve originals, for instance, would give 24
    // after the first round and stop midway through the second. The empty test prevents an endless
    // loop when there is nothing to copy, and a publisher with 30 or more services gets no copies.
    for (std::size_t copy = 1; data.services.size() < wanted && !originals.empty(); ++copy) {
        for (const services::settings::Service& original : originals) {
            if (data.services.size() >= wanted) break;
            // The first copy of id "x" named "X" becomes "x-1" named "X 2": ids count copies,
            // while names count the original as number one.
            services::settings::Service more = original;
            // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict)
            // where a literal is prepended to a temporary string.
            (more.id += "-") += std::to_string(copy);
            (more.name += " ") += std::to_string(copy + 1);
            data.services.push_back(more);
            for (auto& category : data.categories) {
                // The copy also goes into the category with its slug, which keeps the category
                // lists in step with the flat list.
                if (category.slug == more.categorySlug) category.services.push_back(more);
            }
        }
    }
    // Histories are filled in after the copying, so originals and copies alike receive them, in
    // both places a service is held.
    for (auto& category : data.categories) {
        for (auto& service : category.services) giveHistory(service);
    }
    for (auto& service : data.services) giveHistory(service);
    return data;
}

}  // namespace

// The returned function captures `sample` and `baseSize` by value, because it outlives this call
// and the caller's own sample. Each call builds a new snapshot, so a language change starts from
// unstretched data. The name joins up as, for example, "gdpr-sample-stress-14".
Publisher stress(const Publisher& sample, int baseSize)
{
    return {sample.name + "-stress-" + std::to_string(baseSize), [sample, baseSize](const std::string& language) {
                models::ViewData data = stressed(sample.data(language), baseSize);
                if (language != "en") {
                    // The later language is longer still.
                    if (data.gdprUI) data.gdprUI->firstLayer.title += " (noch etwas länger)";
                    if (data.tcfUI) data.tcfUI->firstLayer.title += " (noch etwas länger)";
                }
                // stretch leaves "selected" untouched, so the requested language is written here
                // for whichever settings are present.
                if (data.gdprUI) data.gdprUI->language.selected = language;
                if (data.tcfUI) data.tcfUI->language.selected = language;
                return data;
            }};
}

// ---- What a person does ---------------------------------------------------

void click(QWidget* widget)
{
    // A fatal assertion leaves only the function it stands in, which must therefore return void;
    // the caller carries on after a failure.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    ScreenHarness::settle();
}

// The visible tab row of the content pane (the header has none).
QTabBar* tabRow(QWidget& window)
{
    // The first match is returned, and a row that is hidden or has a single tab is passed over.
    for (QTabBar* tabs : window.findChildren<QTabBar*>()) {
        if (tabs->isVisible() && tabs->count() >= 2) return tabs;
    }
    return nullptr;
}

// The index counts from 0, so the states' showTab(w, 1) opens the second tab. The click lands at
// the centre of that tab's rectangle, in the tab bar's own coordinates.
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
        // findChildren returns a list fixed at the time of the call, so arrows created by a click
        // are met only in the next round, which searches again.
        for (components::ExpandArrow* arrow : window.findChildren<components::ExpandArrow*>()) {
            // A turned arrow belongs to an open card, and clicking it would close the card again.
            if (!arrow->isVisible() || arrow->isTurned()) continue;
            click(arrow);
            opened = true;
        }
        // A round that opened nothing means the work is done; otherwise the search ends after
        // three rounds.
        if (!opened) return;
    }
}

// Opens every visible consent history by its show-more label.
void expandEveryHistory(QWidget& window)
{
    // A label inside a hidden parent does not count as visible, so the cards have to be opened
    // before this is called. It makes a single pass over the window.
    for (components::ToggleHistoryTable* toggle : window.findChildren<components::ToggleHistoryTable*>()) {
        QLabel* label = toggle->label();
        if (label && label->isVisible()) click(label);
    }
}

namespace {

// Scrolls every pane's scroll area to its end, as a person's swipes do
// (the header collapses on the way, which changes the room; a few rounds
// reach the end).
void scrollPanesToTheBottom(ScreenHarness& screen, QWidget& window)
{
    QWidget* header = screen.controller().header() ? screen.controller().header()->container() : nullptr;
    for (int round = 0; round < 4; ++round) {
        for (QAbstractScrollArea* area : window.findChildren<QAbstractScrollArea*>()) {
            // Scroll areas inside the header are left alone, and without a header every visible
            // area counts.
            if (!area->isVisible() || (header && header->isAncestorOf(area))) continue;
            QScrollBar* bar = area->verticalScrollBar();
            // The maximum is read anew in every round, because the scroll range can change while
            // the screen settles.
            if (bar->value() != bar->maximum()) bar->setValue(bar->maximum());
        }
        ScreenHarness::settle();
    }
}

}  // namespace

void endMotion(QWidget& window)
{
    // Animations run to their end at once; a gesture of a collapsing view
    // ends now rather than when its timer fires: what a test looks at next
    // is where the screen comes to rest, whatever the machine's load.
    for (int round = 0; round < 3; ++round) {
        // Tracks animations only. Several rounds are allowed because ending one animation can
        // start another, and a round that finds none running still ends the gestures and settles
        // before returning.
        bool ended = false;
        for (QAbstractAnimation* animation : window.findChildren<QAbstractAnimation*>()) {
            if (animation->state() != QAbstractAnimation::Running) continue;
            // Qt reports a negative total duration for an animation that loops for ever or has no
            // defined length. There is no end to jump to, so it is stopped where it is.
            if (animation->totalDuration() < 0) {
                animation->stop();
            } else {
                // The total covers all loops: 200 ms played twice jumps to 400. On a forward
                // animation Qt applies the end value and stops it there, so code waiting for it to
                // finish still runs.
                animation->setCurrentTime(animation->totalDuration());
            }
            ended = true;
        }
        for (components::CustomScrollView* view : window.findChildren<components::CustomScrollView*>()) {
            view->endDragging();
        }
        ScreenHarness::settle();
        if (!ended) return;
    }
}

components::Select* languageButton(QWidget& window)
{
    // Takes the first visible select in the window, so it relies on the language selector being
    // that one.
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
    // Confirms that the click really opened the list, which pickLanguage goes on to use.
    ASSERT_TRUE(button->isInputViewShown());
}

void pickLanguage(QWidget& window, const QString& code)
{
    openPicker(window);
    auto* picker = qobject_cast<components::Picker*>(languageButton(window)->inputView());
    ASSERT_NE(picker, nullptr);
    // The match is exact and respects case, so `code` must be written as the row shows it: the
    // states pass "DE" although the settings hold "de". Requiring one row catches both a missing
    // and a doubled language.
    const QList<QListWidgetItem*> rows = picker->findItems(code, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    // Item rectangles are in viewport coordinates, and the viewport is the widget that takes the
    // list's mouse events, so the click goes there.
    QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, picker->visualItemRect(rows.front()).center());
    ScreenHarness::settle();
}

const std::vector<State>& states()
{
    using sdk::UI_VARIANT;
    // Static so that the wrapping code below can read it without a capture, and so that the table
    // is built only once.
    static const std::vector<State> all = {
        {"first-layer", UI_VARIANT::DEFAULT, [](ScreenHarness&, QWidget&) {}},
        {"categories-expanded", UI_VARIANT::DEFAULT, [](ScreenHarness&, QWidget& w) { expandEveryCard(w); }},
        {"services", UI_VARIANT::DEFAULT, [](ScreenHarness&, QWidget& w) { showTab(w, 1); }},
        {"services-expanded", UI_VARIANT::DEFAULT,
         [](ScreenHarness&, QWidget& w) {
             // The tab comes first, because only visible arrows are clicked and the cards of a tab
             // not shown would be missed.
             showTab(w, 1);
             expandEveryCard(w);
         }},
        {"services-history", UI_VARIANT::DEFAULT,
         [](ScreenHarness&, QWidget& w) {
             showTab(w, 1);
             expandEveryCard(w);
             // Histories come after the cards, since their labels are looked for only where they
             // are visible.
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
             // Scrolling comes last: opening cards and histories lengthens the content, and an
             // earlier scroll would no longer be at the bottom.
             scrollPanesToTheBottom(s, w);
         }},
        {"picker-open", UI_VARIANT::DEFAULT, [](ScreenHarness&, QWidget& w) { openPicker(w); }},
        {"after-language-change", UI_VARIANT::DEFAULT,
         [](ScreenHarness&, QWidget& w) {
             // The language is changed before anything is opened, so the tab, cards and histories
             // that follow are reached on the screen in its new language.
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
             // The TCF layers are set through the controller instead of a click, so the screen has
             // to be settled explicitly; the clicking helpers do that themselves.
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
             // The picker is used while the first layer is shown, and only then does the screen
             // move to the purposes layer.
             pickLanguage(w, "DE");
             s.controller().setCurrentLayer(Layer::SECOND_PURPOSE);
             ScreenHarness::settle();
             expandEveryCard(w);
         }},
    };
    // Each state is looked at where it comes to rest.
    static const std::vector<State> resting = [] {
        std::vector<State> made;
        for (const State& state : all) {
            // Each wrapper holds its own copy of the original step and keeps its name, variant and
            // place in the order, so a new entry in the table gets the final endMotion without
            // asking for it.
            made.push_back({state.name, state.variant, [reach = state.reach](ScreenHarness& screen, QWidget& window) {
                                reach(screen, window);
                                endMotion(window);
                            }});
        }
        return made;
    }();
    return resting;
}

std::vector<Publisher> publishers(sdk::UI_VARIANT variant)
{
    // Any variant other than TCF gets the default set.
    if (variant == sdk::UI_VARIANT::TCF) {
        const Publisher sample{"tcf-sample", sampleTcf};
        return {sample, stress(sample, 8), stress(sample, 14), stress(sample, 22)};
    }
    const Publisher sample{"gdpr-sample", sampleGdpr};
    // The stress publishers grow the plain sample, not the long-names one, which appears just once
    // with its own texts.
    return {sample, Publisher{"gdpr-long-names", longNames}, stress(sample, 8), stress(sample, 14), stress(sample, 22)};
}

}  // namespace vardenix::screentest
