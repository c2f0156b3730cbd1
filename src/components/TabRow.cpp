/*
 * A tab bar that paints its own wrapped titles, and the row that sizes it and slides an underline
 * beneath the current tab. A resize or new titles run fitTitles, which picks one font for the
 * whole bar, derives the height from it and tells the owner's layout when that height changes. A
 * change of tab starts the slide, whose values move the underline. Font and height have to be
 * settled before the underline is placed, because its position depends on the bar's width and the
 * stored height.
 */
#include "components/TabRow.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextOption>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "components/Accessibility.h"
#include "components/WrapLabel.h"
#include "models/FontTheme.h"
#include "models/Theme.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::components {

namespace {

// The words of a title, as its lines break between them.
QStringList wordsOf(const QString& title)
{
    return title.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

}  // namespace

WrappingTabBar::WrappingTabBar(int tabHeight, QWidget* parent) : QTabBar(parent), tabHeight_(tabHeight) {}

void WrappingTabBar::setTabHeight(int height)
{
    if (height == tabHeight_) return;
    // Stored before the bar lays its tabs out again, since tabSizeHint answers with it.
    tabHeight_ = height;
    // The tabs take their new size hint.
    setIconSize(iconSize());
    updateGeometry();
    update();
}

void WrappingTabBar::setSelectedColor(const QColor& color)
{
    selectedColor_ = color;
    update();
}

int WrappingTabBar::tabWidth(int barWidth) const
{
    // Whole pixels only: a bar of 320 with three tabs gives 106 each. An empty bar counts as one
    // tab, so nothing is divided by zero.
    return std::max(barWidth / std::max(count(), 1), 1);
}

QRect WrappingTabBar::titleRect(int index) const
{
    return tabRect(index).adjusted(titleInset, 0, -titleInset, 0);
}

int WrappingTabBar::titlesHeight(const QFont& font, int width) const
{
    // Takes off the same insets as titleRect, so titles are measured with the margins they are
    // painted with.
    const int room = std::max(tabWidth(width) - 2 * titleInset, 1);
    int height = 0;
    for (int index = 0; index < count(); ++index) {
        height = std::max(height, titleSize(font, tabText(index), room).height());
    }
    return height;
}

QSize WrappingTabBar::titleSize(const QFont& font, const QString& title, int width)
{
    return WrapLabel::textSize(font, title, width);
}

QSize WrappingTabBar::tabSizeHint(int /*index*/) const
{
    return {tabWidth(width()), tabHeight_};
}

QSize WrappingTabBar::minimumTabSizeHint(int /*index*/) const
{
    return {1, tabHeight_};
}

void WrappingTabBar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setFont(font());
    QTextOption option(Qt::AlignCenter);
    // Lines break between words where they can; a word still wider than its tab breaks inside
    // instead of running out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (int index = 0; index < count(); ++index) {
        const bool selected = index == currentIndex();
        painter.setPen(selected && selectedColor_.isValid() ? selectedColor_ : palette().color(QPalette::WindowText));
        painter.drawText(QRectF(titleRect(index)), wrappingText(tabText(index)), option);
    }
}

TabRow::TabRow(const utils::ScreenState& state, const std::vector<std::string>& titles, int current, QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("segmentedControlContainer"));
    titleFont_ = state_.fontTheme().boldBody;
    tabHeight_ = std::max(tabBarHeight, QFontMetrics(titleFont_).height());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const models::Theme& theme = state_.theme();
    utils::setBackgroundColor(*this, theme.backgroundColor);

    tabBar_ = new WrappingTabBar(tabHeight_, this);
    tabBar_->setObjectName(QStringLiteral("segmentedControl"));
    showKeyboardFocus(*tabBar_);
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(true);
    tabBar_->setUsesScrollButtons(false);
    tabBar_->setElideMode(Qt::ElideNone);
    tabBar_->setFont(titleFont_);
    QPalette palette = tabBar_->palette();
    palette.setColor(QPalette::WindowText, theme.fontColor);
    tabBar_->setPalette(palette);
    utils::setBackgroundColor(*tabBar_, theme.backgroundColor);
    tabBar_->setSelectedColor(theme.brandColor);
    // Adding the first tab and choosing the current one both change the index. They come before
    // the connection below, so no signal goes out and slideToCurrent does not run while slide_ is
    // still unset.
    for (const std::string& title : titles) tabBar_->addTab(utils::qtText(title));
    if (current >= 0 && current < tabBar_->count()) tabBar_->setCurrentIndex(current);
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
        slideToCurrent();
        // The underline follows every change of tab, but a change made through select is not
        // reported to listeners.
        if (!selecting_) emit currentChanged(index);
    });

    separator_ = new QWidget(this);
    utils::setBackgroundColor(*separator_, theme.fontTertiaryColor);
    // Made after the separator, so it is stacked above it where the two lines meet.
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
    // Tabs are neither added nor removed: surplus titles are ignored, and tabs without a new title
    // keep their old one.
    const int shared = std::min(tabBar_->count(), static_cast<int>(titles.size()));
    for (int index = 0; index < shared; ++index) {
        tabBar_->setTabText(index, utils::qtText(titles[static_cast<std::size_t>(index)]));
    }
    fitTitles();
}

int TabRow::barWidth(int width) const
{
    const int leading = static_cast<int>(state_.base.defaultLeadingMargin);
    const int trailing = static_cast<int>(-state_.base.defaultTrailingMargin);
    // The trailing margin is negated above because it counts leftwards: margins of 16 and -16
    // leave 288 of a width of 320.
    return std::max(0, width - leading - trailing);
}

double TabRow::minimumTitleScale() const
{
    const int pixels = QFontInfo(titleFont_).pixelSize();
    // The smallest scale still allowed: a 20 pixel font with a limit of 10 could shrink to 0.5. A
    // font already at or under the limit is not shrunk.
    return pixels > minimumTitlePixels ? static_cast<double>(minimumTitlePixels) / pixels : 1.0;
}

QFont TabRow::titleFontAt(double scale) const
{
    return utils::scaledFont(titleFont_, scale, minimumTitleScale());
}

// One size for every title: the largest at which each word of each title
// fits its tab; the lines break between the words.
QFont TabRow::fittingFont(int barWidth) const
{
    const int tabs = std::max(tabBar_->count(), 1);
    const int room = barWidth / tabs - 2 * WrappingTabBar::titleInset;
    // Before the first layout the bar may have no width; no scale would fit then, so the full size
    // stands.
    if (room <= 0) return titleFont_;
    const auto fits = [&](const QFont& font) {
        const QFontMetrics metrics(font);
        for (int index = 0; index < tabBar_->count(); ++index) {
            for (const QString& word : wordsOf(tabBar_->tabText(index))) {
                // Single words are measured, not whole titles, because a long title can take more
                // lines but a word should stay in one piece.
                if (metrics.horizontalAdvance(word) > room) return false;
            }
        }
        return true;
    };
    return titleFontAt(utils::largestFittingScale(titleFont_, minimumTitleScale(), fits));
}

int TabRow::heightForWidth(int width) const
{
    // Works the height out without changing the row, so a layout can ask about widths it does not
    // use in the end.
    const int bar = barWidth(width);
    const QFont font = fittingFont(bar);
    const int titles = std::max(QFontMetrics(font).height(), tabBar_->titlesHeight(font, bar));
    return std::max(tabBarHeight, titles) + lineGap + underlineHeight;
}

void TabRow::fitTitles()
{
    const int bar = barWidth(width());
    const QFont chosen = fittingFont(bar);
    if (tabBar_->font() != chosen) tabBar_->setFont(chosen);
    // Derived from heightForWidth, so the bar gets exactly the room the layout was told about,
    // less the gap and the underline.
    const int height = heightForWidth(width()) - lineGap - underlineHeight;
    tabBar_->setGeometry(tabBar_->x(), 0, bar, height);
    tabBar_->setTabHeight(height);
    separator_->setGeometry(0, height + lineGap, width(), 1);
    // Only a real change asks for a new layout; asking on every resize could set off one layout
    // after another.
    if (height != tabHeight_) {
        tabHeight_ = height;
        // The owner's layout asks the new height.
        updateGeometry();
    }
}

void TabRow::select(int index)
{
    if (index < 0 || index >= tabBar_->count() || index == tabBar_->currentIndex()) return;
    // The bar emits its change during setCurrentIndex, so the flag covers just that call.
    selecting_ = true;
    tabBar_->setCurrentIndex(index);
    selecting_ = false;
}

double TabRow::underlineTarget() const
{
    const int tabs = std::max(tabBar_->count(), 1);
    // Measured from the bar's left edge: a bar of 300 with three tabs puts index 2 at 200. With no
    // current tab the target is the first place.
    return std::max(tabBar_->currentIndex(), 0) * (static_cast<double>(tabBar_->width()) / tabs);
}

bool TabRow::isSliding() const
{
    return slide_->state() == QAbstractAnimation::Running;
}

void TabRow::slideToCurrent()
{
    slide_->stop();
    // Starts from where the underline is now, so a second change in the middle of a slide carries
    // on without a jump.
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
    // Moved first, because fitTitles keeps the bar's x and the underline is placed relative to it.
    tabBar_->move(leading, 0);
    fitTitles();
    // A width change moves the target: the underline goes there at once.
    slide_->stop();
    // Comes after fitTitles, which sets the bar width that the target is computed from.
    setUnderlineX(underlineTarget());
}

}  // namespace vardenix::components
