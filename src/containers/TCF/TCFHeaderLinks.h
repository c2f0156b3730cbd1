#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QLabel>

namespace vardenix::containers {

class Header;

// The two links of the TCF first layer's header that open the second layer:
// manage settings (purposes tab) and the vendor list (vendors tab), each an
// icon and a label, in one row 15 points under the header's links row, inside
// the header's container. The taps go to the header's handlers. The view
// belongs to the header's container.
//
// Main thread only.
class TCFHeaderLinks : public QObject {
    Q_OBJECT

public:
    explicit TCFHeaderLinks(Header& header);
    ~TCFHeaderLinks() override;

    Header& header() const { return header_; }
    QWidget* container() const { return container_; }
    QLabel* manageSettingsLabel() const { return manageSettingsLabel_; }
    QLabel* vendorListLabel() const { return vendorListLabel_; }

private:
    Header& header_;
    QPointer<QWidget> container_;
    QPointer<QLabel> manageSettingsLabel_;
    QPointer<QLabel> vendorListLabel_;
};

}  // namespace vardenix::containers
