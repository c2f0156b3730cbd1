#pragma once

#include <memory>
#include <variant>

#include "controllers/Layer.h"
#include "models/ViewData.h"

namespace vardenix::controllers {
class MainViewController;
}

namespace vardenix::containers {

class GPDRTabsContent;
class TCFFirstLayerContent;
class TCFSecondLayerContent;

// Decides which pane fills the middle of the consent screen and swaps it when
// the layer changes: the one GDPR pane in the default variant; in the TCF
// variant the first-layer pane on FIRST and the second-layer pane (on the
// purposes or the vendors tab) on the two others. The variant is always the
// construction snapshot's.
//
// Content owns the shown pane; a pane owns its views, so a swap takes every
// view of the old pane out of the screen and deletes it.
//
// Main thread only.
class Content {
public:
    using Pane = std::variant<std::unique_ptr<GPDRTabsContent>, std::unique_ptr<TCFFirstLayerContent>,
                              std::unique_ptr<TCFSecondLayerContent>>;

    Content(controllers::MainViewController& viewController, models::ViewData data);
    ~Content();
    Content(const Content&) = delete;
    Content& operator=(const Content&) = delete;

    // Lays out the shown pane once, after the bottom bar is placed.
    void setConstraints(controllers::Layer currentLayer);
    // TCF variant: replaces the shown pane by a new one for `currentLayer`.
    void changeLayer(controllers::Layer currentLayer);
    // After a language change: re-texts the GDPR pane in place, or builds the
    // TCF pane of `currentLayer` anew from the re-texted working copy.
    void updateUI(const models::ViewData& newData, controllers::Layer currentLayer);

    const models::ViewData& data() const { return data_; }
    const Pane& content() const { return content_; }
    // The shown pane of that type, or null.
    GPDRTabsContent* gdprPane() const;
    TCFFirstLayerContent* tcfFirstLayerPane() const;
    TCFSecondLayerContent* tcfSecondLayerPane() const;

private:
    controllers::MainViewController& viewController_;
    models::ViewData data_;
    Pane content_;
};

}  // namespace vardenix::containers
