#include "containers/BottomBar.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "components/Accessibility.h"
#include "components/LinkGestureRecognizer.h"
#include "components/WrapLabel.h"
#include "containers/ScreenLayout.h"
#include "models/TCFGlobalState.h"
#include "platform/ui/UrlOpener.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

namespace {

using services::settings::Button;
using services::settings::Label;
using services::settings::UISettingsInterface;

constexpr int baseButtonHeight = 40;
constexpr int buttonBottomGap = 10;
constexpr int buttonRowGap = 8;
constexpr int basePoweredByHeight = 15;
constexpr int poweredByBottomGap = 10;
constexpr double rowOfThreeWidthFactor = 0.44;
constexpr double rowOfTwoWidthFactor = 0.451;
constexpr int cornerRadius = 5;
// Keeps a shrunk title off the rounded corners.
constexpr int titleInset = 4;
// A decision title wraps onto this many lines at its full size before it shrinks.
constexpr int titleLinesBeforeShrinking = 3;

// The captions of the bar's three buttons, whichever variant's settings hold them.
struct ButtonCaptions {
    Label acceptAll;
    Button denyAll;
    Label save;
};

// Null when the settings are not the variant's (the controller never lets
// that happen; the bar then shows no captions rather than guessing).
std::optional<ButtonCaptions> captionsOf(const UISettingsInterface& settings, bool tcf)
{
    if (tcf) {
        if (const auto* tcfSettings = settings.tcfUISettings()) {
            const auto& buttons = tcfSettings->buttons;
            return ButtonCaptions{buttons.acceptAll, buttons.denyAll, buttons.save};
        }
        return std::nullopt;
    }
    if (const auto* gdprSettings = settings.uiSettings()) {
        const auto& buttons = gdprSettings->buttons;
        return ButtonCaptions{buttons.acceptAll, buttons.denyAll, buttons.save};
    }
    return std::nullopt;
}

QString poweredByText(const services::settings::PoweredBy& poweredBy)
{
    return QString::fromStdString(poweredBy.label + " " + poweredBy.urlLabel);
}

QString cssColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue()).arg(rgb.alpha());
}

int scaled(int width, double factor)
{
    return static_cast<int>(std::lround(width * factor));
}

}  // namespace

BottomBar::BottomBar(ScreenEnvironment& screen) : screen_(screen)
{
    const utils::ScreenState& state = screen_.screenState();
    const UISettingsInterface& settings = state.localizedSettings();
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();
    const std::optional<ButtonCaptions> captions = captionsOf(settings, isTCF());
    denyAllShown_ = captions && captions->denyAll.isEnabled;
    poweredByShown_ = settings.poweredBy().isEnabled;
    titleFont_ = fonts.boldBody;
    // 40 and 15 points, or what a large base font needs: a title or the
    // powered-by line is never cut at its top and bottom.
    buttonHeight_ = std::max(baseButtonHeight, QFontMetrics(fonts.boldBody).height() + 8);
    singleLinePoweredByHeight_ = std::max(basePoweredByHeight, QFontMetrics(fonts.regularTiny).height());
    poweredByHeight_ = singleLinePoweredByHeight_;

    container_ = new QWidget();
    container_->setObjectName(QStringLiteral("bottomBar"));
    utils::setBackgroundColor(*container_, theme.backgroundColor);
    container_->installEventFilter(this);

    if (poweredByShown_) {
        // Whole on as many lines as it needs: the bar grows with it.
        bottomLabel_ = new components::WrapLabel(container_);
        bottomLabel_->setTextFormat(Qt::PlainText);
        bottomLabel_->setWordWrap(true);
        poweredByText_ = poweredByText(settings.poweredBy());
        bottomLabel_->setText(poweredByText_);
        bottomLabel_->setToolTip(poweredByText_);
        bottomLabel_->setFont(fonts.regularTiny);
        utils::setTextColor(*bottomLabel_, theme.fontSecondaryColor);
        bottomLabel_->setAlignment(Qt::AlignCenter);
        auto* tap = new components::LinkGestureRecognizer(bottomLabel_, settings.poweredBy().url);
        connect(tap, &components::LinkGestureRecognizer::tapped, this, &BottomBar::handleClickPoweredBy);
        components::makeTappable(*bottomLabel_, QAccessible::Link);
        // Named by the whole line, also when the shown text ends in an ellipsis.
        bottomLabel_->setAccessibleName(poweredByText_);
    }

    const QString acceptTitle = captions ? QString::fromStdString(captions->acceptAll.label) : QString();
    const QString saveTitle = captions ? QString::fromStdString(captions->save.label) : QString();
    // The accept-all title keeps the plain button's white whatever the theme says.
    const QColor acceptTitleColor(Qt::white);
    if (denyAllShown_) {
        saveChangesButton_ =
            makeButton(saveTitle, theme.fontQuaternaryColor, theme.fontColor, QStringLiteral("saveChangesButton"));
        acceptButton_ = makeButton(acceptTitle, theme.brandColor, acceptTitleColor, QStringLiteral("acceptAllButton"));
        denyButton_ = makeButton(QString::fromStdString(captions->denyAll.label), theme.fontQuaternaryColor,
                                 theme.fontColor, QStringLiteral("denyAllButton"));
        connect(denyButton_, &QPushButton::clicked, this, &BottomBar::handleDenyAll);
    } else {
        acceptButton_ = makeButton(acceptTitle, theme.brandColor, acceptTitleColor, QStringLiteral("acceptAllButton"));
        saveChangesButton_ =
            makeButton(saveTitle, theme.fontQuaternaryColor, theme.fontColor, QStringLiteral("saveChangesButton"));
    }
    connect(acceptButton_, &QPushButton::clicked, this, &BottomBar::handleAcceptAll);
    connect(saveChangesButton_, &QPushButton::clicked, this, &BottomBar::handleUpdateServices);

    divider_ = new QWidget(container_);
    utils::setBackgroundColor(*divider_, theme.fontTertiaryColor);

    // Laid out once at the screen's width to know how tall the rows are.
    container_->resize(375, barHeight());
    layoutViews();
    container_->resize(375, barHeight());
}

BottomBar::~BottomBar()
{
    QWidget* container = container_.data();
    if (!container) return;
    container->removeEventFilter(this);
    if (container->parentWidget()) {
        // The bar may be going from inside a click on one of its buttons
        // (a dismiss callback deleting the screen): the widgets go once that
        // click is done, or with the screen's view, whichever comes first.
        container->hide();
        container->deleteLater();
    } else {
        delete container;
    }
}

components::CustomButton* BottomBar::makeButton(const QString& title, const QColor& background,
                                                const std::optional<QColor>& titleColor, const QString& identifier)
{
    auto* button = new components::CustomButton(container_);
    QString style = QStringLiteral("QPushButton { background-color: %1; border: none; border-radius: %2px; ")
                        .arg(cssColor(background))
                        .arg(cornerRadius);
    if (titleColor) style += QStringLiteral("color: %1; ").arg(cssColor(*titleColor));
    style += QStringLiteral("padding: 0px %1px; }").arg(titleInset);
    button->setStyleSheet(style);
    button->setText(title);
    button->setTitleFont(titleFont_);
    button->setAccessibilityIdentifier(identifier);
    return button;
}

bool BottomBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == container_) layoutViews();
    return QObject::eventFilter(watched, event);
}

void BottomBar::layoutViews()
{
    if (!container_) return;
    const int width = container_->width();
    const int height = container_->height();

    const int margin = static_cast<int>(std::lround(screen_.screenState().base.defaultLeadingMargin));
    const int trailing = static_cast<int>(std::lround(-screen_.screenState().base.defaultTrailingMargin));
    int baseLine = height;
    if (bottomLabel_) {
        // Inside the screen's margins, on as many lines as the text takes
        // there; the bar grows by the lines past the first.
        const int labelWidth = std::max(0, width - margin - trailing);
        poweredByHeight_ = std::max(singleLinePoweredByHeight_, bottomLabel_->heightForWidth(labelWidth));
        baseLine = height - poweredByBottomGap - poweredByHeight_;
        bottomLabel_->setGeometry(margin, baseLine, labelWidth, poweredByHeight_);
    }

    // The widths first (they are fixed by the bar's width), then the titles'
    // one size and their lines at those widths, then each row as tall as its
    // tallest title needs, from the base line up.
    struct Placed {
        components::CustomButton* button;
        int left;
        int width;
    };
    std::vector<std::vector<Placed>> rows;
    if (denyButton_) {
        const int buttonWidth = scaled(width, rowOfThreeWidthFactor);
        rows = {{{saveChangesButton_, margin, std::max(0, width - margin - trailing)}},
                {{acceptButton_, margin, buttonWidth}, {denyButton_, width - trailing - buttonWidth, buttonWidth}}};
    } else {
        const int buttonWidth = scaled(width, rowOfTwoWidthFactor);
        rows = {
            {{acceptButton_, margin, buttonWidth}, {saveChangesButton_, width - trailing - buttonWidth, buttonWidth}}};
    }
    std::vector<components::CustomButton*> buttons;
    for (const auto& row : rows) {
        for (const Placed& placed : row) {
            placed.button->resize(placed.width, buttonHeight_);
            buttons.push_back(placed.button);
        }
    }
    fitTitles(buttons);
    rowHeights_.clear();
    int bottom = baseLine - buttonBottomGap;
    for (const auto& row : rows) {
        int rowHeight = buttonHeight_;
        for (const Placed& placed : row) rowHeight = std::max(rowHeight, placed.button->heightFor(buttonHeight_));
        for (const Placed& placed : row)
            placed.button->setGeometry(placed.left, bottom - rowHeight, placed.width, rowHeight);
        rowHeights_.push_back(rowHeight);
        bottom -= rowHeight + buttonRowGap;
    }
    if (divider_) divider_->setGeometry(0, 0, width, 1);
    // Titles that wrap make the bar taller: the screen is told its new height.
    if (ScreenLayout* layout = screen_.screenLayout();
        layout && layout->bottomBarWidget() == container_ && layout->bottomBarHeight() != barHeight()) {
        layout->setBottomBar(container_, barHeight());
    }
}

// The decision is the screen's main choice: its titles keep the design's
// size and wrap, up to `titleLinesBeforeShrinking` lines with no word broken;
// only a title that would need more is drawn smaller, at the largest size at
// which it takes that many, down to 11 pixels, and every button of the bar
// takes the smallest size one of them needs, so the bar never shows two
// sizes. What does not fit even at 11 pixels wraps onto further lines (its
// row grows to it).
void BottomBar::fitTitles(const std::vector<components::CustomButton*>& buttons)
{
    double scale = 1.0;
    for (const components::CustomButton* button : buttons) {
        if (button && button->width() > 0) scale = std::min(scale, button->fittingScale(titleLinesBeforeShrinking));
    }
    for (components::CustomButton* button : buttons) {
        if (button) button->setTitleScale(scale);
    }
}

void BottomBar::setConstraints()
{
    if (ScreenLayout* layout = screen_.screenLayout()) layout->setBottomBar(container_, barHeight());
}

int BottomBar::barHeight() const
{
    // 60, 85, 111 or 136 with rows of 40 and a powered-by line of 15;
    // taller rows or line make the bar taller by as much.
    const int poweredByGrowth = poweredByShown_ ? poweredByHeight_ - basePoweredByHeight : 0;
    int rowGrowth = 0;
    const std::size_t rows = denyAllShown_ ? 2 : 1;
    for (std::size_t row = 0; row < rows; ++row) {
        rowGrowth += (row < rowHeights_.size() ? rowHeights_[row] : buttonHeight_) - baseButtonHeight;
    }
    if (denyAllShown_) return (poweredByShown_ ? 136 : 111) + rowGrowth + poweredByGrowth;
    return (poweredByShown_ ? 85 : 60) + rowGrowth + poweredByGrowth;
}

bool BottomBar::isTCF() const
{
    return screen_.data().uiVariant == sdk::UI_VARIANT::TCF;
}

void BottomBar::handleAcceptAll()
{
    emit acceptAllChosen();
}

void BottomBar::handleDenyAll()
{
    emit denyAllChosen();
}

void BottomBar::handleUpdateServices()
{
    using namespace services::tcf::interfaces;
    if (!isTCF()) {
        const std::vector<sdk::UserDecision>& pending = screen_.servicesUpdated();
        emit saveChosen(pending.empty() ? generateGDPRUserDecisions() : pending, std::nullopt);
        return;
    }
    TCFUserDecisions tcfDecisions;
    if (const auto& working = screen_.tcfGlobalState().tcfData) {
        auto& purposes = tcfDecisions.purposes.emplace();
        for (const auto& purpose : working->purposes) {
            purposes.push_back({purpose.id, purpose.consent, purpose.legitimateInterestConsent});
        }
        auto& specialFeatures = tcfDecisions.specialFeatures.emplace();
        for (const auto& feature : working->specialFeatures) {
            specialFeatures.push_back({feature.id, feature.consent});
        }
        auto& vendors = tcfDecisions.vendors.emplace();
        for (const auto& vendor : working->vendors) {
            vendors.push_back({vendor.id, vendor.consent, vendor.legitimateInterestConsent});
        }
    }
    emit saveChosen(generateGDPRUserDecisions(), std::move(tcfDecisions));
}

void BottomBar::handleClickPoweredBy()
{
    platform::ui::openUrl(screen_.screenState().localizedSettings().poweredBy().url);
}

std::vector<sdk::UserDecision> BottomBar::generateGDPRUserDecisions() const
{
    using services::settings::Service;
    std::vector<const Service*> working;
    if (const auto& categories = screen_.tcfGlobalState().categories) {
        for (const auto& category : *categories) {
            for (const auto& service : category.services) working.push_back(&service);
        }
    }
    std::vector<const Service*> reference;
    for (const auto& category : screen_.data().categories) {
        for (const auto& service : category.services) reference.push_back(&service);
    }

    std::vector<sdk::UserDecision> changed;
    for (const Service* service : working) {
        const auto same = std::find_if(reference.begin(), reference.end(),
                                       [&](const Service* candidate) { return candidate->id == service->id; });
        if (same != reference.end() && (*same)->consent.status != service->consent.status) {
            changed.push_back({service->id, service->consent.status});
        }
    }
    if (!changed.empty()) return changed;

    std::vector<sdk::UserDecision> every;
    every.reserve(working.size());
    for (const Service* service : working) every.push_back({service->id, service->consent.status});
    return every;
}

void BottomBar::updateUI(const models::ViewData& newData)
{
    const UISettingsInterface& settings = screen_.screenState().localizedSettings();
    if (settings.poweredBy().isEnabled && bottomLabel_) {
        poweredByText_ = poweredByText(settings.poweredBy());
        bottomLabel_->setToolTip(poweredByText_);
        bottomLabel_->setAccessibleName(poweredByText_);
        bottomLabel_->setText(poweredByText_);
        layoutViews();
    }

    const std::optional<ButtonCaptions> captions = captionsOf(settings, newData.uiVariant == sdk::UI_VARIANT::TCF);
    if (!captions) return;
    if (saveChangesButton_) saveChangesButton_->setText(QString::fromStdString(captions->save.label));
    if (acceptButton_) acceptButton_->setText(QString::fromStdString(captions->acceptAll.label));
    if (captions->denyAll.isEnabled && denyButton_) {
        denyButton_->setText(QString::fromStdString(captions->denyAll.label));
    }
    layoutViews();
}

}  // namespace vardenix::containers
