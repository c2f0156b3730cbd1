/*
 * Builds the two icon-and-label links under the header's links row and sends taps on them to the
 * header's handlers. All the work is in the constructor: a local helper makes one link and stores
 * its views in the members, then the finished row goes into the column that holds the links
 * footer's content. The header must be able to give its screen, the TCF working copy and its links
 * footer by then.
 */
#include "containers/TCF/TCFHeaderLinks.h"

#include <QBoxLayout>
#include <algorithm>

#include "components/FlowLabel.h"
#include "components/LinksRow.h"
#include "components/TapGestureRecognizer.h"
#include "containers/Header.h"
#include "models/TCFGlobalState.h"
#include "utils/Icons.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

TCFHeaderLinks::TCFHeaderLinks(Header& header) : header_(header)
{
    ScreenEnvironment& screen = header.screen();
    const utils::ScreenState& state = screen.screenState();
    const models::Theme& theme = state.theme();
    const QFont& font = state.fontTheme().regularSmall;
    const auto& tcfUI = screen.tcfGlobalState().tcfUI;

    auto* row = new components::LinksRow(header.linksFooter());
    container_ = row;

    // One picture, loaded once and shown by both links.
    const QPixmap cog = utils::getPDFAssetImage(state, "cog");
    // The icon and label come in as references to the members, so the helper fills the pointers
    // that the accessors return.
    auto addLink = [&](const QString& text, void (Header::*action)(), QPointer<QLabel>& icon, QPointer<QLabel>& label,
                       int gap) {
        icon = new QLabel(container_);
        icon->setPixmap(cog);
        icon->setAlignment(Qt::AlignCenter);
        icon->setFixedSize(14, 14);
        label = new components::FlowLabel(container_);
        label->setText(text);
        label->setFont(font);
        // A small minimum lets the label shrink and wrap in a narrow header instead of forcing the
        // row wider.
        label->setMinimumWidth(10);
        label->setCursor(Qt::PointingHandCursor);
        utils::setTextColor(*label, theme.fontColor);
        // Icon and label get the same action, so the link has no dead half. `action` is captured
        // by value because the helper's parameter is gone by the time of a tap; `header` refers to
        // the object itself, which lives on.
        for (QLabel* view : {icon.data(), label.data()}) {
            components::addTapAction(*view, &header, [&header, action] { (header.*action)(); });
        }
        row->addLink(icon, label, gap);
    };
    // Side by side while both texts fit on one line, else one under the other.
    addLink(tcfUI ? QString::fromStdString(tcfUI->buttons.manageSettings.label) : QStringLiteral("Manage Settings"),
            &Header::handleClickManageSettings, manageSettingsIcon_, manageSettingsLabel_, 0);
    addLink(tcfUI ? QString::fromStdString(tcfUI->buttons.showVendorTab.label) : QStringLiteral("Vendorlist"),
            &Header::handleClickVendorlist, vendorListIcon_, vendorListLabel_, 11);
    // At least 14 points, the icons' height; as tall as the wrapped labels need.
    container_->setMinimumHeight(14);

    // Under the header's scrolling column, always in view.
    if (auto* column = qobject_cast<QBoxLayout*>(header.linksFooter()->layout())) {
        // Reached only when the footer has a box layout. With another layout or none, the row
        // exists as the footer's child but is given no place.
        auto* inset = new QHBoxLayout();
        // The trailing margin is negated because it is held as a negative offset: -16 becomes a
        // right inset of 16.
        inset->setContentsMargins(static_cast<int>(state.base.defaultLeadingMargin), 0,
                                  static_cast<int>(-state.base.defaultTrailingMargin), 0);
        inset->addWidget(container_);
        // The spacing must be added before the row, as a box layout places things in the order
        // they arrive.
        column->addSpacing(15);
        column->addLayout(inset);
    }
}

// The row is a child of the header's container, which deletes it.
TCFHeaderLinks::~TCFHeaderLinks() = default;

}  // namespace vardenix::containers
