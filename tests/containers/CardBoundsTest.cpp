// Every list of cards, in every state a person reaches, shows where each
// card begins and ends: an outline that stands out from the list and from
// the card's own fill, rounded corners, a shadow, the list's 15-point gap
// between two cards, and the lines inside a card kept lighter than the
// outline and short of the card's edges, so that a switch visibly belongs to
// the name on its own card (the gap between two vendor cards once stood at
// 1.04:1 while the line inside a card looked like their boundary).

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "components/Card.h"
#include "containers/TCF/VendorsTableView.h"
#include "models/Theme.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/containers/ScreenStates.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/Colors.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::screentest {
namespace {

QRect inWindow(const QWidget& widget)
{
    return QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
}

// Inside its scroll area's viewport (and so above the bottom bar) and the window.
bool wholeInSight(const QWidget& widget)
{
    if (!widget.isVisible()) return false;
    const QRect bounds = inWindow(widget);
    if (!widget.window()->rect().contains(bounds)) return false;
    for (const QWidget* up = widget.parentWidget(); up; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) {
            return inWindow(*area->viewport()).contains(bounds);
        }
    }
    return true;
}

// Whether `card` is a row of the vendors table.
bool isVendorsTableRow(const QWidget& card)
{
    for (const QWidget* view = card.parentWidget(); view; view = view->parentWidget()) {
        if (const auto* table = qobject_cast<const containers::VendorsTableView*>(view)) {
            return card.parentWidget() == table->widget();
        }
    }
    return false;
}

// The one-point lines inside `card`.
std::vector<QWidget*> innerLines(const components::Card& card)
{
    std::vector<QWidget*> lines;
    for (QWidget* child : card.findChildren<QWidget*>()) {
        if (child->isVisible() && child->height() == 1 && child->autoFillBackground()) lines.push_back(child);
    }
    return lines;
}

// Checks every list card of the shown screen; answers how many it saw.
int checkCardBounds(QWidget& window, const models::Theme& theme)
{
    const QImage picture = window.grab().toImage();
    const QColor list = theme.brandQuaternaryColor;
    const QColor fill = theme.backgroundColor;
    std::map<QWidget*, std::vector<components::Card*>> lists;
    int seen = 0;
    for (components::Card* card : window.findChildren<components::Card*>()) {
        if (!card->outline().isValid() || !card->isVisible()) continue;
        lists[card->parentWidget()].push_back(card);
        SCOPED_TRACE("card at " + std::to_string(inWindow(*card).y()));
        EXPECT_EQ(card->cornerRadius(), components::Card::defaultCornerRadius);
        // A shadow, except on the rows of the vendors table, which scroll a
        // thousand cards by: their outline and gap alone show their bounds.
        const bool tableRow = isVendorsTableRow(*card);
        EXPECT_EQ(qobject_cast<utils::DropShadow*>(card->graphicsEffect()) != nullptr, !tableRow);
        EXPECT_EQ(card->background(), fill);
        if (!wholeInSight(*card)) continue;
        ++seen;
        // The outline as drawn, half-way down the card's left edge.
        const QRect bounds = inWindow(*card);
        const QColor edge = picture.pixelColor(bounds.left(), bounds.center().y());
        EXPECT_GE(utils::contrastRatio(edge, list), components::Card::minimumOutlineContrast)
            << edge.name().toStdString();
        EXPECT_GE(utils::contrastRatio(edge, fill), components::Card::minimumOutlineContrast);
        const double outline = utils::contrastRatio(edge, fill);
        for (const QWidget* line : innerLines(*card)) {
            const QRect inCard(line->mapTo(card, QPoint(0, 0)), line->size());
            EXPECT_GE(inCard.left(), 8);
            EXPECT_LE(inCard.right(), card->width() - 9);
            const QColor drawn = line->palette().color(QPalette::Window);
            EXPECT_LT(utils::contrastRatio(drawn, fill), outline / 2);
        }
    }
    // Two cards one after the other stand the list's gap apart; more only
    // with something else of the list (a section title) between them.
    for (auto& [parent, cards] : lists) {
        std::sort(cards.begin(), cards.end(), [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
        for (std::size_t i = 1; i < cards.size(); ++i) {
            const int gap = cards[i]->y() - cards[i - 1]->geometry().bottom() - 1;
            bool between = false;
            for (const QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!other->isVisible() || qobject_cast<const components::Card*>(other)) continue;
                if (other->y() >= cards[i - 1]->geometry().bottom() && other->geometry().bottom() <= cards[i]->y())
                    between = true;
            }
            if (between) {
                EXPECT_GE(gap, components::Card::listGap);
            } else {
                EXPECT_EQ(gap, components::Card::listGap) << "between cards at " << cards[i - 1]->y();
            }
        }
    }
    return seen;
}

TEST(CardBoundsTest, EveryCardOfEveryListIsPlainlySeparatedFromTheNext)
{
    for (const sdk::UI_VARIANT variant : {sdk::UI_VARIANT::DEFAULT, sdk::UI_VARIANT::TCF}) {
        std::vector<Publisher> tried = publishers(variant);
        // The sample and (default variant) the long names; the stress
        // publishers take the same builders.
        tried.resize(std::min<std::size_t>(tried.size(), 2));
        for (const Publisher& publisher : tried) {
            for (const State& state : states()) {
                if (state.variant != variant) continue;
                SCOPED_TRACE(publisher.name + " / " + state.name);
                ScreenHarness screen(publisher.data("en"));
                QWidget& window = screen.show();
                state.reach(screen, window);
                ScreenHarness::settle();
                const int seen = checkCardBounds(window, screen.controller().screenState().theme());
                // Closed cards of the second layer's lists stand whole in sight.
                if (state.name == "first-layer" || state.name == "services" || state.name == "tcf-purposes" ||
                    state.name == "tcf-vendors") {
                    EXPECT_GT(seen, 0);
                }
                if (::testing::Test::HasFailure()) {
                    saveToGallery(window, QString::fromStdString("card-bounds-" + publisher.name + "-" + state.name));
                    return;
                }
            }
        }
    }
}

// The outline reaches its contrast in any brand colour: the list's
// background follows the brand, the outline follows the list.
TEST(CardBoundsTest, TheOutlineStandsOutWhateverTheBrandColour)
{
    for (const char* brand : {"#0045A5", "#FFEB3B", "#E0E0E0", "#000000", "#1B6B5A", "not a colour"}) {
        SCOPED_TRACE(brand);
        utils::ScreenState state;
        services::settings::UISettings settings;
        settings.customization.color.primary = brand;
        state.setLocalizedSettings(settings);
        const models::Theme& theme = models::computeTheme(state);
        const QColor outline = components::listCardOutline(theme);
        EXPECT_GE(utils::contrastRatio(outline, theme.brandQuaternaryColor), components::Card::minimumOutlineContrast);
        EXPECT_GE(utils::contrastRatio(outline, theme.backgroundColor), components::Card::minimumOutlineContrast);
        // Lighter than the text, so it reads as an edge, not as a rule of text.
        EXPECT_LT(utils::contrastRatio(outline, theme.backgroundColor),
                  utils::contrastRatio(theme.fontColor, theme.backgroundColor));
    }
}

}  // namespace
}  // namespace vardenix::screentest
