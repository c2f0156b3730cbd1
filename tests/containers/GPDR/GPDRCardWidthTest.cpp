// A card of the GDPR pane is measured at the width it is shown at, whatever
// one of its parts asks for at the least.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <functional>
#include <string>
#include <vector>

#include "components/WrapLabel.h"
#include "tests/containers/GPDR/GPDRFixture.h"

namespace vardenix::gpdrtest {
namespace {

using screentest::ScreenHarness;

const std::string longText =
    "A description long enough to take several lines in a card as narrow as a phone's screen and far fewer in a "
    "card three times as wide, which is what a card measured at a width it is not shown at would get";

// The three-category publisher with texts that wrap over several lines.
models::ViewData longTexts()
{
    models::ViewData data = threeCategories();
    for (Category& category : data.categories) {
        category.categoryDescription = longText;
        for (Service& service : category.services) service.name += " " + longText;
    }
    return data;
}

// Every shown wrapping text of `card` that is laid out shorter than its
// text needs at its width.
std::vector<std::string> cutTexts(const QWidget& card)
{
    std::vector<std::string> cut;
    for (const auto* label : card.findChildren<components::WrapLabel*>()) {
        if (!label->isVisible()) continue;
        const int needed = label->heightForWidth(label->width());
        if (label->height() < needed) {
            cut.push_back(label->text().left(30).toStdString() + ": " + std::to_string(label->height()) + " of " +
                          std::to_string(needed));
        }
    }
    return cut;
}

struct WidePartCase {
    const char* name;
    int tab;
    // The open card, and the layout of its part that gets the wide part.
    std::function<QWidget*(GPDRTabsContent&)> card;
    std::function<QLayout*(GPDRTabsContent&)> holder;
};

// A part wider than the card (here a text that does not wrap; a history's
// toggle of a long label was one) once made the list, or the card, measure
// the part around it at that wider width: the card's wrapped texts, which
// take fewer lines there, were given too little height and cut.
TEST(GPDRCardWidthTest, APartWiderThanTheCardCutsNoTextOfIt)
{
    const auto service = [](GPDRTabsContent& pane) -> const GPDRTabsContent::ServiceCardViews& {
        return pane.serviceCards().at(0);
    };
    const auto category = [](GPDRTabsContent& pane) -> const GPDRTabsContent::CategoryCardViews& {
        return pane.categoryCards().at(0);
    };
    const std::vector<WidePartCase> cases{
        {"in a service card", 1, [&](GPDRTabsContent& p) { return service(p).card.data(); },
         [&](GPDRTabsContent& p) { return service(p).card->layout(); }},
        {"in a service card's details", 1, [&](GPDRTabsContent& p) { return service(p).card.data(); },
         [&](GPDRTabsContent& p) { return service(p).detailView->layout(); }},
        {"in a detail section", 1, [&](GPDRTabsContent& p) { return service(p).card.data(); },
         [&](GPDRTabsContent& p) { return service(p).sections.at(0).container->layout(); }},
        {"in a category card", 0, [&](GPDRTabsContent& p) { return category(p).card.data(); },
         [&](GPDRTabsContent& p) { return category(p).card->layout(); }},
        {"in a category card's service list", 0, [&](GPDRTabsContent& p) { return category(p).card.data(); },
         [&](GPDRTabsContent& p) { return category(p).serviceList->layout(); }},
    };
    for (const WidePartCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenHarness screen(longTexts());
        screen.show();
        GPDRTabsContent& pane = paneOf(screen);
        selectTab(pane, c.tab);
        if (c.tab == 0) {
            openCategoryCard(pane, 0);
        } else {
            tap(service(pane).header);
        }
        QWidget* card = c.card(pane);
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(cutTexts(*card).empty());

        auto* wide = new QLabel(QString::fromStdString(longText));
        wide->setWordWrap(false);
        c.holder(pane)->addWidget(wide);
        for (int round = 0; round < 5; ++round) ScreenHarness::settle();
        ASSERT_GT(wide->minimumSizeHint().width(), card->width());
        EXPECT_EQ(cutTexts(*card), std::vector<std::string>());
    }
}

}  // namespace
}  // namespace vardenix::gpdrtest
