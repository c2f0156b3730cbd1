#pragma once

#include <QObject>
#include <memory>
#include <variant>

#include "components/LinkGestureRecognizer.h"
#include "containers/ScreenEnvironment.h"
#include "controllers/Layer.h"
#include "models/ViewData.h"

namespace vardenix::containers {

class GPDRTabsContent;
class TCFFirstLayerContent;
class TCFSecondLayerContent;

// Decides which pane fills the middle of the consent screen and swaps it when
// the layer changes: the one GDPR pane in the default variant; in the TCF
// variant the first-layer pane on FIRST and the second-layer pane (on the
// purposes or the vendors tab) on the two others. The variant is always the
// snapshot's. A link tapped in a pane comes out as `linkTapped`.
//
// Content owns the shown pane; a pane owns its views, so a swap takes every
// view of the old pane out of the screen and deletes it.
//
// Main thread only.
class Content : public QObject {
    Q_OBJECT

public:
    using Pane = std::variant<std::unique_ptr<GPDRTabsContent>, std::unique_ptr<TCFFirstLayerContent>,
                              std::unique_ptr<TCFSecondLayerContent>>;

    explicit Content(ScreenEnvironment& screen);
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

    const models::ViewData& data() const { return screen_.data(); }
    const Pane& content() const { return content_; }
    // The shown pane of that type, or null.
    GPDRTabsContent* gdprPane() const;
    TCFFirstLayerContent* tcfFirstLayerPane() const;
    TCFSecondLayerContent* tcfSecondLayerPane() const;

signals:
    void linkTapped(vardenix::components::LinkGestureRecognizer* recognizer);

private:
    ScreenEnvironment& screen_;
    Pane content_;
};

}  // namespace vardenix::containers
