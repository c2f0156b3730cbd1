#pragma once

// The GDPR pane's tests share one small publisher: three categories with 2,
// 0 and 3 services - "Essential" (E1, E2, essential and consented), "Empty"
// and "Marketing" (A, B, C, all consented) - on the sample publisher's
// settings, and helpers that drive the pane as a person would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <string>
#include <vector>

#include "containers/Content.h"
#include "containers/GPDR/GPDRTabsContent.h"
#include "tests/containers/ScreenFixture.h"

namespace vardenix::gpdrtest {

using containers::GPDRTabsContent;
using services::settings::Category;
using services::settings::Service;

// A service on the sample publisher's first template, renamed.
inline Service serviceLike(const Service& model, const std::string& id, const std::string& name,
                           const std::string& slug, bool status, bool essential)
{
    Service made = model;
    made.id = id;
    made.name = name;
    made.categorySlug = slug;
    made.isEssential = essential;
    made.consent.status = status;
    made.consent.history.clear();
    return made;
}

inline const Service& sampleService(const models::ViewData& data)
{
    for (const Category& category : data.categories) {
        if (!category.services.empty()) return category.services.front();
    }
    throw std::logic_error("the sample publisher has no service");
}

inline models::ViewData threeCategories()
{
    models::ViewData data = screentest::gdprViewData();
    const Service model = sampleService(data);
    Category essential = Category::make("Needed to run the site", true, false, "Essential",
                                        {serviceLike(model, "E1", "Session", "essential", true, true),
                                         serviceLike(model, "E2", "Load balancer", "essential", true, true)},
                                        "essential");
    Category empty = Category::make("Nothing here yet", false, false, "Empty", {}, "empty");
    Category marketing = Category::make("Ads and tracking", false, false, "Marketing",
                                        {serviceLike(model, "A", "Ads", "marketing", true, false),
                                         serviceLike(model, "B", "Beacon", "marketing", true, false),
                                         serviceLike(model, "C", "Counter", "marketing", true, false)},
                                        "marketing");
    data.categories = {essential, empty, marketing};
    data.services.clear();
    for (const Category& category : data.categories) {
        for (const Service& service : category.services) data.services.push_back(service);
    }
    return data;
}

inline GPDRTabsContent& paneOf(screentest::ScreenHarness& screen)
{
    GPDRTabsContent* pane = screen.controller().content()->gdprPane();
    if (!pane) throw std::logic_error("no GDPR pane");
    return *pane;
}

// A person's click on `widget`, scrolled into view first.
inline void tap(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
            scroll->ensureWidgetVisible(widget, 0, 0);
            break;
        }
    }
    screentest::ScreenHarness::settle();
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    screentest::ScreenHarness::settle();
}

inline void selectTab(GPDRTabsContent& pane, int index)
{
    QTabBar* tabs = pane.segmentedControl();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    screentest::ScreenHarness::settle();
}

inline const GPDRTabsContent::ServiceCardViews& serviceCard(const GPDRTabsContent& pane, const std::string& id)
{
    for (const auto& card : pane.serviceCards()) {
        if (card.serviceSwitch->serviceId() == id) return card;
    }
    throw std::logic_error("no service card " + id);
}

// The index of the first category that lists service `id`.
inline std::size_t categoryIndexOf(const GPDRTabsContent& pane, const std::string& id)
{
    const auto& categories = pane.data().categories;
    for (std::size_t index = 0; index < categories.size(); ++index) {
        for (const Service& service : categories[index].services) {
            if (service.id == id) return index;
        }
    }
    throw std::logic_error("no category lists " + id);
}

// The child switch of service `id` and the category card holding it, among
// the rows built so far (a card builds its rows when it first opens).
inline std::pair<std::size_t, components::CustomSwitch*> childSwitch(const GPDRTabsContent& pane, const std::string& id)
{
    for (const auto& card : pane.categoryCards()) {
        for (const auto& row : card.rows) {
            if (row.childSwitch->serviceId() == id) return {card.categoryIndex, row.childSwitch.data()};
        }
    }
    throw std::logic_error("no child switch " + id);
}

inline void openCategoryCard(GPDRTabsContent& pane, std::size_t categoryIndex)
{
    const auto& card = pane.categoryCards().at(categoryIndex);
    if (card.serviceList->isHidden()) tap(card.header);
}

// Opens every category card on the categories tab, building all rows.
inline void openEveryCategoryCard(GPDRTabsContent& pane)
{
    selectTab(pane, 0);
    for (std::size_t index = 0; index < pane.categoryCards().size(); ++index) openCategoryCard(pane, index);
}

}  // namespace vardenix::gpdrtest
