#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vardenix::containers {

class Header;

// The two links of the TCF first layer's header that open the second layer:
// manage settings (purposes tab) and the vendor list (vendors tab), each an
// icon and a label, in one 14-point row 15 points under the header's links
// row, inset by the side margins, closing the header at the bottom. A tap on
// either view of a link goes to the header's handler. Texts come from the
// working copy's TCF UI settings ("Manage Settings" and "Vendorlist" without
// them); the header re-texts the labels after a language change.
//
// The row belongs to the header's container and goes with it. The children
// of `container()` are, in order: manage-settings icon and label, vendor-list
// icon and label.
//
// Main thread only.
class TCFHeaderLinks : public QObject {
    Q_OBJECT

public:
    explicit TCFHeaderLinks(Header& header);
    ~TCFHeaderLinks() override;

    Header& header() const { return header_; }
    QWidget* container() const { return container_; }
    QLabel* manageSettingsIcon() const { return manageSettingsIcon_; }
    QLabel* manageSettingsLabel() const { return manageSettingsLabel_; }
    QLabel* vendorListIcon() const { return vendorListIcon_; }
    QLabel* vendorListLabel() const { return vendorListLabel_; }

private:
    Header& header_;
    QPointer<QWidget> container_;
    QPointer<QLabel> manageSettingsIcon_;
    QPointer<QLabel> manageSettingsLabel_;
    QPointer<QLabel> vendorListIcon_;
    QPointer<QLabel> vendorListLabel_;
};

}  // namespace vardenix::containers
