#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace vardenix::components {
class TopConstraint;
}
namespace vardenix::controllers {
class MainViewController;
}

namespace vardenix::containers {

// The first layer of the TCF variant, built from the context's TCF working
// copy; its switches write the user's choices into it. The pane owns its
// root view `container()` and deletes it when it goes.
//
// Main thread only.
class TCFFirstLayerContent : public QObject {
    Q_OBJECT

public:
    explicit TCFFirstLayerContent(controllers::MainViewController& viewController);
    ~TCFFirstLayerContent() override;

    // Places `container()` 20 points below the header, full width, above the
    // bottom bar.
    void setConstraints();

    controllers::MainViewController& viewController() const { return viewController_; }
    QWidget* container() const { return container_; }
    const std::shared_ptr<components::TopConstraint>& topConstraint() const { return topConstraint_; }

private:
    controllers::MainViewController& viewController_;
    QPointer<QWidget> container_;
    std::shared_ptr<components::TopConstraint> topConstraint_;
};

}  // namespace vardenix::containers
