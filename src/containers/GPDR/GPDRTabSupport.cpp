#include "containers/GPDR/GPDRTabSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "components/CustomScrollView.h"
#include "models/Theme.h"
#include "utils/Icons.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers::gpdrtab {

namespace {

// The stack of a tab's cards. Asked for its size hint, a layout of cards
// whose heights follow their width measures its height at its hint's width;
// a hint as wide as the stack already is lets every card answer from what it
// measured at that width, instead of every card of the tab measuring itself
// again at another width each time one card opens (the cards ask for no
// width of their own, so the hint would be next to none: every text of the
// tab laid out a few letters a line).
class CardStackLayout : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    QSize sizeHint() const override
    {
        QSize hint = QVBoxLayout::sizeHint();
        if (const QWidget* stack = parentWidget(); stack && stack->width() > 0) hint.setWidth(stack->width());
        return hint;
    }
};

void setShown(QWidget& view, bool shown)
{
    view.setVisible(shown);
    utils::setAlpha(view, shown ? 1.0 : 0.0);
}

}  // namespace

const services::settings::UISettings& gdprSettings(const utils::ScreenState& state)
{
    static const services::settings::UISettings none{};
    if (!state.hasLocalizedSettings()) return none;
    const services::settings::UISettings* settings = state.localizedSettings().uiSettings();
    return settings ? *settings : none;
}

QLabel* makeIcon(QWidget* parent, const utils::ScreenState& state, std::string_view name)
{
    return makeIcon(parent, utils::getPDFAssetImage(state, name));
}

QLabel* makeIcon(QWidget* parent, const QPixmap& image)
{
    auto* icon = new QLabel(parent);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(16, 16);
    icon->setPixmap(image);
    return icon;
}

components::Card* generateCard(const utils::ScreenState& state)
{
    auto* card = new components::Card;
    components::fillCardWidth(*card);
    components::styleListCard(*card, state.theme());
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return card;
}

components::CustomSwitch* makeSwitch(const utils::ScreenState& state, QWidget* parent,
                                     const services::settings::Category& category, bool on, double scale)
{
    auto* made = new components::CustomSwitch(parent);
    made->setCategorySlug(category.slug);
    made->setOn(on);
    made->setEnabled(!category.isEssential);
    components::styleSwitch(*made, state.theme());
    made->setScale(scale);
    return made;
}

void setOpen(QWidget* hiddenPart, bool open)
{
    if (!hiddenPart) return;
    // The children change while their part is hidden, and the part itself
    // last when opening (first when closing): a widget shown inside a shown
    // parent lays out every layout up to the window at once, so one such
    // change per tap keeps an open costing the same however many cards are
    // open.
    if (!open) setShown(*hiddenPart, false);
    if (QLayout* layout = hiddenPart->layout()) {
        layout->setContentsMargins(cardInset, 0, cardInset, open ? openBottomMargin : 0);
    }
    for (QWidget* child : hiddenPart->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) setShown(*child, open);
    if (open) setShown(*hiddenPart, true);
}

void layoutIfNeeded()
{
    for (int round = 0; round < 4; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

bool shownStatus(const std::vector<sdk::UserDecision>* pending, const std::string& serviceId, bool snapshotStatus)
{
    if (!pending) return snapshotStatus;
    const auto entry = std::find_if(pending->begin(), pending->end(),
                                    [&](const sdk::UserDecision& decision) { return decision.serviceId == serviceId; });
    return entry == pending->end() ? snapshotStatus : entry->status;
}

CardList makeCardList(const GPDREnvironment& environment, std::shared_ptr<components::TopConstraint> topConstraint,
                      QWidget* container, const QString& scrollName, const QString& stackName)
{
    utils::ScreenState& state = *environment.state;
    const models::Theme& theme = state.theme();
    auto* scroll =
        new components::CustomScrollView(state, environment.headerContainer, std::move(topConstraint), container);
    scroll->setObjectName(scrollName);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    utils::setBackgroundColor(*scroll, theme.brandQuaternaryColor);
    utils::setBackgroundColor(*scroll->viewport(), theme.brandQuaternaryColor);
    auto* stack = new QWidget;
    stack->setObjectName(stackName);
    utils::setBackgroundColor(*stack, theme.brandQuaternaryColor);
    auto* cards = new CardStackLayout(stack);
    cards->setContentsMargins(16, 16, 16, 4);
    cards->setSpacing(components::Card::listGap);
    scroll->setWidget(stack);
    return {scroll, stack};
}

}  // namespace vardenix::containers::gpdrtab
