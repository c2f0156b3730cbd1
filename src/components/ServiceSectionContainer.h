#pragma once

#include <QFrame>
#include <optional>
#include <string>

namespace vardenix::components {

// The view of one detail section of a service card. It carries the section's
// fixed English key, by which the pane finds the section again when it
// re-texts the card after a language change.
class ServiceSectionContainer : public QFrame {
    Q_OBJECT

public:
    explicit ServiceSectionContainer(QWidget* parent = nullptr);

    // Empty until `setType` ran.
    const std::optional<std::string>& type() const { return type_; }
    void setType(std::string type) { type_ = std::move(type); }

private:
    std::optional<std::string> type_;
};

}  // namespace vardenix::components
