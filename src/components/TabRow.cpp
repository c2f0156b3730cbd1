#include "components/TabRow.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "models/FontTheme.h"
#include "models/Theme.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::components {

namespace {

constexpr int titleInset = 4;

// Tabs share the bar's width evenly, whatever their titles.
class EvenTabBar : public QTabBar {
public:
    EvenTabBar(int tabHeight, QWidget* parent) : QTabBar(parent), tabHeight_(tabHeight) {}

protected:
    QSize tabSizeHint(int /*index*/) const override
    {
        return {std::max(width() / std::max(count(), 1), 1), tabHeight_};
    }
    QSize minimumTabSizeHint(int /*index*/) const override { return {1, tabHeight_}; }

private:
    int tabHeight_;
};

}  // namespace

TabRow::TabRow(const utils::ScreenState& state, const std::vector<std::string>& titles, int current, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("segmentedControlContainer"));
    titleFont_ = state_.fontTheme().boldBody;
    tabHeight_ = std::max(tabBarHeight, QFontMetrics(titleFont_).height());
    setFixedHeight(tabHeight_ + lineGap + underlineHeight);
    const models::Theme& theme = state_.theme();
    utils::setBackgroundColor(*this, theme.backgroundColor);

    tabBar_ = new EvenTabBar(tabHeight_, this);
    tabBar_->setObjectName(QStringLiteral("segmentedControl"));
    tabBar_->setAccessibleName(QStringLiteral("segmentedControl"));
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(true);
    tabBar_->setUsesScrollButtons(false);
    tabBar_->setElideMode(Qt::ElideRight);
    tabBar_->setFont(titleFont_);
    tabBar_->setStyleSheet(QStringLiteral("QTabBar { background: %1; } "
                                          "QTabBar::tab { background: transparent; border: none; margin: 0px; "
                                          "padding: 0px; height: %2px; color: %3; } "
                                          "QTabBar::tab:selected { color: %4; }")
                               .arg(theme.backgroundColor.name(QColor::HexArgb), QString::number(tabHeight_),
                                    theme.fontColor.name(QColor::HexArgb), theme.brandColor.name(QColor::HexArgb)));
    for (const std::string& title : titles) tabBar_->addTab(utils::qtText(title));
    if (current >= 0 && current < tabBar_->count()) tabBar_->setCurrentIndex(current);
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
        slideToCurrent();
        if (!selecting_) emit currentChanged(index);
    });

    separator_ = new QWidget(this);
    utils::setBackgroundColor(*separator_, theme.fontTertiaryColor);
    underline_ = new QWidget(this);
    underline_->setObjectName(QStringLiteral("segmentedUnderline"));
    utils::setBackgroundColor(*underline_, theme.brandColor);

    slide_ = new QVariantAnimation(this);
    slide_->setDuration(slideMs);
    connect(slide_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setUnderlineX(value.toDouble()); });
}

TabRow::~TabRow() = default;

void TabRow::setTitles(const std::vector<std::string>& titles)
{
    const int shared = std::min(tabBar_->count(), static_cast<int>(titles.size()));
    for (int index = 0; index < shared; ++index) {
        tabBar_->setTabText(index, utils::qtText(titles[static_cast<std::size_t>(index)]));
    }
    fitTitles();
}

QFont TabRow::titleFontAt(double scale) const
{
    return utils::scaledFont(titleFont_, scale, minimumTitleScale);
}

// One size for every title: the largest at which each fits its tab.
void TabRow::fitTitles()
{
    const int tabs = std::max(tabBar_->count(), 1);
    // The tab's text keeps a little room from the tab's ends.
    const int room = tabBar_->width() / tabs - titleInset;
    if (room <= 0) return;
    const auto fits = [&](const QFont& font) {
        const QFontMetrics metrics(font);
        for (int index = 0; index < tabBar_->count(); ++index) {
            if (metrics.horizontalAdvance(tabBar_->tabText(index)) > room) return false;
        }
        return true;
    };
    const QFont chosen = titleFontAt(utils::largestFittingScale(titleFont_, minimumTitleScale, fits));
    if (tabBar_->font() != chosen) tabBar_->setFont(chosen);
}

void TabRow::select(int index)
{
    if (index < 0 || index >= tabBar_->count() || index == tabBar_->currentIndex()) return;
    selecting_ = true;
    tabBar_->setCurrentIndex(index);
    selecting_ = false;
}

double TabRow::underlineTarget() const
{
    const int tabs = std::max(tabBar_->count(), 1);
    return std::max(tabBar_->currentIndex(), 0) * (static_cast<double>(tabBar_->width()) / tabs);
}

bool TabRow::isSliding() const
{
    return slide_->state() == QAbstractAnimation::Running;
}

void TabRow::slideToCurrent()
{
    slide_->stop();
    slide_->setStartValue(underlineX_);
    slide_->setEndValue(underlineTarget());
    slide_->start();
}

void TabRow::setUnderlineX(double x)
{
    underlineX_ = x;
    const int tabs = std::max(tabBar_->count(), 1);
    underline_->setGeometry(tabBar_->x() + static_cast<int>(underlineX_), tabHeight_ + lineGap, tabBar_->width() / tabs,
                            underlineHeight);
}

void TabRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int leading = static_cast<int>(state_.base.defaultLeadingMargin);
    const int trailing = static_cast<int>(-state_.base.defaultTrailingMargin);
    tabBar_->setGeometry(leading, 0, std::max(0, width() - leading - trailing), tabHeight_);
    separator_->setGeometry(0, tabHeight_ + lineGap, width(), 1);
    fitTitles();
    // A width change moves the target: the underline goes there at once.
    slide_->stop();
    setUnderlineX(underlineTarget());
}

}  // namespace vardenix::components
