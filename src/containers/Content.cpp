/*
 * Picks the pane for the middle of the consent screen and keeps it in a variant of owning
 * pointers. The constructor reads the snapshot's variant and builds the first pane, wiring the
 * GDPR one to the screen's shared state; `setConstraints` then puts that pane into the screen's
 * layout. In the TCF variant a layer or language change goes through `changeLayer`, which drops
 * the old pane and builds a new one. The GDPR pane stays and is re-texted in place.
 */
#include "containers/Content.h"

#include "components/LinkGestureRecognizer.h"
#include "containers/GPDR/GPDRTabsContent.h"
#include "containers/Header.h"
#include "containers/ScreenLayout.h"
#include "containers/TCF/TCFFirstLayerContent.h"
#include "containers/TCF/TCFSecondLayerContent.h"

namespace vardenix::containers {

namespace {

bool isTCF(const models::ViewData& data)
{
    return data.uiVariant == sdk::UI_VARIANT::TCF;
}

}  // namespace

Content::Content(ScreenEnvironment& screen) : screen_(screen)
{
    if (isTCF(screen_.data())) {
        content_ = std::make_unique<TCFFirstLayerContent>(screen_);
    } else {
        GPDREnvironment environment;
        environment.state = &screen_.screenState();
        // Read once, here: a header must exist before Content is built for its container to reach
        // the pane.
        environment.headerContainer = screen_.header() ? screen_.header()->container() : nullptr;
        // This and the next three are pointers to the screen's own collections, not copies, so the
        // pane and the screen work on the same state and the screen must outlive the pane.
        environment.servicesUpdated = &screen_.servicesUpdated();
        environment.toggledCategories = &screen_.toggledCategories();
        environment.toggledServices = &screen_.toggledServices();
        environment.expandedServicesInfo = &screen_.expandedServicesInfo();
        environment.viewTapped = [&screen] { screen.viewTapped(); };
        environment.alertParent = screen_.rootView();
        auto pane = std::make_unique<GPDRTabsContent>(std::move(environment), screen_.data());
        // Connected before the move: moving the unique_ptr leaves the pane at its address, so the
        // connection holds.
        connect(pane.get(), &GPDRTabsContent::linkTapped, this, &Content::linkTapped);
        content_ = std::move(pane);
    }
}

// Defaulted here because the header only forward-declares the pane types, and unique_ptr needs
// them complete to delete them.
Content::~Content() = default;

GPDRTabsContent* Content::gdprPane() const
{
    const auto* pane = std::get_if<std::unique_ptr<GPDRTabsContent>>(&content_);
    return pane ? pane->get() : nullptr;
}

TCFFirstLayerContent* Content::tcfFirstLayerPane() const
{
    const auto* pane = std::get_if<std::unique_ptr<TCFFirstLayerContent>>(&content_);
    return pane ? pane->get() : nullptr;
}

TCFSecondLayerContent* Content::tcfSecondLayerPane() const
{
    const auto* pane = std::get_if<std::unique_ptr<TCFSecondLayerContent>>(&content_);
    return pane ? pane->get() : nullptr;
}

void Content::setConstraints(controllers::Layer /*currentLayer*/)
{
    if (GPDRTabsContent* pane = gdprPane()) {
        ScreenLayout* layout = screen_.screenLayout();
        layout->setPaneTop(pane->topConstraint());
        layout->addPaneWidget(pane->segmentedControlContainer());
        layout->addPaneWidget(pane->scrollViewContainer());
    } else if (TCFFirstLayerContent* first = tcfFirstLayerPane()) {
        first->setConstraints();
    } else if (TCFSecondLayerContent* second = tcfSecondLayerPane()) {
        second->setConstraints();
    }
}

void Content::changeLayer(controllers::Layer currentLayer)
{
    // The default variant has one pane and one layer.
    if (!isTCF(screen_.data())) return;
    // Out of the layout first, then gone with its pane: nothing of the old
    // pane stays reachable once the new one is shown.
    screen_.screenLayout()->clearPane();
    // An empty pointer stands for no pane. The assignment deletes the old pane before the new one
    // is built, and until the switch below stores that one, all three pane getters return null.
    content_ = std::unique_ptr<TCFFirstLayerContent>();
    switch (currentLayer) {
    case controllers::Layer::FIRST: {
        auto pane = std::make_unique<TCFFirstLayerContent>(screen_);
        pane->setConstraints();
        content_ = std::move(pane);
        break;
    }
    case controllers::Layer::SECOND_PURPOSE:
    case controllers::Layer::SECOND_VENDORLIST: {
        // Both second layers share one pane type and differ in the tab shown first:
        // SECOND_VENDORLIST gives `TCFTab::VENDORS`.
        const TCFTab tab = currentLayer == controllers::Layer::SECOND_PURPOSE ? TCFTab::PURPOSES : TCFTab::VENDORS;
        auto pane = std::make_unique<TCFSecondLayerContent>(screen_, tab);
        connect(pane.get(), &TCFSecondLayerContent::linkTapped, this, &Content::linkTapped);
        pane->setConstraints();
        content_ = std::move(pane);
        break;
    }
    }
}

void Content::updateUI(const models::ViewData& newData, controllers::Layer currentLayer)
{
    if (isTCF(screen_.data())) {
        changeLayer(currentLayer);
    } else if (GPDRTabsContent* pane = gdprPane()) {
        pane->updateUI(newData);
    }
}

}  // namespace vardenix::containers
