#include "containers/Header.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFocusFrame>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "components/Accessibility.h"
#include "components/FlowLabel.h"
#include "components/LayoutCheck.h"
#include "components/LinkGestureRecognizer.h"
#include "components/LinksRow.h"
#include "components/WrapLabel.h"
#include "containers/ScreenLayout.h"
#include "containers/TCF/TCFHeaderLinks.h"
#include "models/MR.h"
#include "models/TCFGlobalState.h"
#include "utils/Icons.h"
#include "utils/LogoDownload.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

using controllers::Layer;
using services::settings::TCFUISettings;
using services::settings::UISettings;
using services::settings::UISettingsInterface;

namespace {

// The busy indicator of the waiting overlay: twelve white spokes turning.
class ActivityIndicator : public QWidget {
public:
    explicit ActivityIndicator(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("activityIndicator"));
        setFixedSize(37, 37);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        timer_.setInterval(83);
        connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % spokes;
            update();
        });
        timer_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < spokes; ++i) {
            QColor color(Qt::white);
            color.setAlphaF(static_cast<float>(1.0 - ((i - step_ + spokes) % spokes) / double(spokes)));
            painter.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -9), QPointF(0, -16));
            painter.rotate(360.0 / spokes);
        }
    }

private:
    static constexpr int spokes = 12;
    QTimer timer_;
    int step_ = 0;
};

// Covers `window` (and follows its size) in black at alpha 0.5 with a
// turning indicator in the middle, and takes every click and key while up.
class WaitingOverlay : public QWidget {
public:
    explicit WaitingOverlay(QWidget& window) : QWidget(&window)
    {
        setObjectName(QStringLiteral("languageChangeOverlay"));
        setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ActivityIndicator(this), 0, Qt::AlignCenter);
        setGeometry(window.rect());
        window.installEventFilter(this);
        raise();
        show();
        setFocus(Qt::OtherFocusReason);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.5)); }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    bool focusNextPrevChild(bool) override { return false; }
};

// The column of the header's views scrolls inside the header when the
// screen gives the header less height than it needs (a long title, a large
// font). It then shows a slim scroll bar, so that a person sees there is more
// (a wheel, a swipe, the bar or the keyboard's focus scrolls it), and shows
// only whole lines wherever it comes to rest: a wheel or keyboard step stops
// with a line's top at the view's top, moving on in the direction it went; a
// drag of the bar follows the pointer and, let go, stops at the nearest
// line's top; the view ends above a line it would cut, the rest of its
// height left in the header's background.
class HeaderScroll : public QScrollArea {
public:
    explicit HeaderScroll(const models::Theme& theme)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        components::takeNoStop(*this);
        components::markWholeLines(*this);
        setObjectName(QStringLiteral("headerScroll"));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        utils::showSlimScrollBar(*this, theme.fontSecondaryColor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        // A wheel or keyboard step lands on a line; a drag of the bar
        // follows the pointer and lands once, when the bar is let go.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fitWholeLines(); });
        connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { fitWholeLines(); });
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QWidget* body = widget();
        if (!body) return 0;
        return body->hasHeightForWidth() ? body->heightForWidth(width) : body->sizeHint().height();
    }
    QSize sizeHint() const override
    {
        const QWidget* body = widget();
        return body ? body->sizeHint() : QSize();
    }
    QSize minimumSizeHint() const override { return {0, 0}; }

    // Puts the view's top on the top of a line and ends the view at the
    // last whole line under it.
    void fitWholeLines()
    {
        QWidget* body = widget();
        if (!body || fitting_) return;
        QScrollBar* bar = verticalScrollBar();
        if (bar->isSliderDown()) {
            // Dragged: the view stands where the pointer puts it, and the
            // release snaps to the line nearest to where it was let go.
            lastTop_ = bar->value();
            return;
        }
        fitting_ = true;
        // The column's views stand where their layouts put them at its size.
        if (QLayout* column = body->layout()) column->setGeometry(body->rect());
        for (QWidget* view : body->findChildren<QWidget*>()) {
            if (QLayout* layout = view->layout()) layout->setGeometry(view->rect());
        }
        const int full = height();
        int top = 0;
        int shown = full;
        if (body->height() > full) {
            const std::vector<int> edges = wholeLineEdges(*body);
            top = snappedTop(edges, bar->value());
            // The last edge the view reaches; a line taller than the view is
            // shown as far as it goes.
            const auto past = std::upper_bound(edges.begin(), edges.end(), top + full);
            const int foot = past == edges.begin() ? top : *std::prev(past);
            shown = foot > top ? foot - top : full;
        }
        const QMargins wanted(0, 0, 0, std::max(0, full - shown));
        if (viewportMargins() != wanted) setViewportMargins(wanted);
        // The new margins have set the range for the view's new height.
        if (bar->value() != top) bar->setValue(top);
        lastTop_ = bar->value();
        fitting_ = false;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        fitWholeLines();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool handled = QScrollArea::eventFilter(watched, event);
        if (watched == widget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
            // Once the column's own layouts have placed its views.
            QMetaObject::invokeMethod(
                this, [this] { fitWholeLines(); }, Qt::QueuedConnection);
        }
        return handled;
    }

private:
    // The heights in the body where a view may begin or end without cutting
    // a line of text, an icon or a control: ascending, from 0 to the body's
    // height.
    static std::vector<int> wholeLineEdges(const QWidget& body)
    {
        // The spans [top, bottom) a cut must not fall inside.
        std::vector<std::pair<int, int>> spans;
        for (const QWidget* view : body.findChildren<QWidget*>()) {
            if (!view->isVisibleTo(&body) || view->height() <= 0) continue;
            // A keyboard focus ring is no line of the header's.
            if (qobject_cast<const QFocusFrame*>(view)) continue;
            const int top = view->mapTo(&body, QPoint(0, 0)).y();
            // A label's lines where the label itself paints them, from its
            // own font's metrics.
            if (const auto* label = qobject_cast<const components::WrapLabel*>(view)) {
                for (const auto& [lineTop, lineBottom] : label->lineSpans()) {
                    spans.emplace_back(top + lineTop, top + lineBottom);
                }
            } else if (view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) {
                spans.emplace_back(top, top + view->height());
            }
        }
        std::vector<int> edges{0, body.height()};
        for (const auto& [top, bottom] : spans) {
            edges.push_back(top);
            edges.push_back(bottom);
        }
        const auto inside = [&](int edge) {
            if (edge < 0 || edge > body.height()) return true;
            return std::any_of(spans.begin(), spans.end(),
                               [edge](const auto& span) { return span.first < edge && edge < span.second; });
        };
        edges.erase(std::remove_if(edges.begin(), edges.end(), inside), edges.end());
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        return edges;
    }

    // The edge the view's top goes to from `value`: on when it moved (down
    // to the next edge, up to the one before, so that a step always gets
    // somewhere), else the nearest.
    int snappedTop(const std::vector<int>& edges, int value) const
    {
        const auto next = std::lower_bound(edges.begin(), edges.end(), value);
        if (next != edges.end() && *next == value) return value;
        const int below = next == edges.end() ? edges.back() : *next;
        const int above = next == edges.begin() ? edges.front() : *std::prev(next);
        if (value > lastTop_) return below;
        if (value < lastTop_) return above;
        return value - above <= below - value ? above : below;
    }

    // The top the view last came to rest at.
    int lastTop_ = 0;
    bool fitting_ = false;
};

// The height `item` of a column takes at `width`.
int itemHeight(QLayoutItem& item, int width)
{
    if (item.isEmpty()) return 0;
    return std::max(0, item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height());
}

// Whether `item` is `view` or a layout that holds it.
bool holds(QLayoutItem& item, const QWidget* view)
{
    if (item.widget()) return item.widget() == view;
    QLayout* layout = item.layout();
    if (!layout) return false;
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayoutItem* inner = layout->itemAt(i); inner && holds(*inner, view)) return true;
    }
    return false;
}

// The header's root view: the scrolling column and, under it, what stays on
// screen however little room the header has (the links row and the TCF
// first layer's links to the second layer). It asks for the height its
// views need at a width, so the screen can place it at that height when
// there is room, and knows the least height that shows at rest its column
// down to the foot of the description's second line, and its footer. Given
// less than that (long texts in a large font that no screen has room for),
// a footer that would take more than half the frame goes to the end of the
// column instead: the whole header scrolls, nothing of it cut.
class HeaderFrame : public QWidget {
public:
    HeaderFrame(HeaderScroll* scroll, QWidget* footer) : scroll_(scroll), footer_(footer)
    {
        scroll_->setParent(this);
        footer_->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // The description whose start the header shows at rest: its label and
    // the view of the column that holds it (with the show-more label).
    void setDescription(components::WrapLabel* label, QWidget* container)
    {
        description_ = label;
        descriptionContainer_ = container;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return scroll_->heightForWidth(width) + (footerInColumn() ? 0 : footerHeight(width));
    }
    QSize sizeHint() const override
    {
        const QSize body = scroll_->sizeHint();
        return {body.width(), body.height() + (footerInColumn() ? 0 : footerHeight(body.width()))};
    }
    QSize minimumSizeHint() const override { return {0, footerInColumn() ? 0 : footerHeight(width())}; }

    // The least height at `width` that shows the column from its top to
    // the foot of the description's second line (the whole description
    // and its show-more label when it has no more than two lines), and
    // the footer under it.
    int restHeight(int width) const
    {
        const int footer = footerHeight(width);
        QWidget* body = scroll_->widget();
        QLayout* column = body ? body->layout() : nullptr;
        if (!column || !description_ || !descriptionContainer_) return footer;
        // Cut short, the column scrolls and its scroll bar takes its width.
        const int bodyWidth = std::max(1, width - scroll_->verticalScrollBar()->sizeHint().width());
        int top = column->contentsMargins().top();
        bool above = false;
        for (int i = 0; i < column->count(); ++i) {
            QLayoutItem* item = column->itemAt(i);
            if (!item) continue;
            // A gap of the column's own (it counts as empty).
            if (const QSpacerItem* gap = item->spacerItem()) {
                top += gap->sizeHint().height();
                continue;
            }
            if (item->isEmpty()) continue;
            if (above) top += std::max(0, column->spacing());
            above = true;
            if (!holds(*item, descriptionContainer_)) {
                top += itemHeight(*item, bodyWidth);
                continue;
            }
            const QMargins inset = item->layout() ? item->layout()->contentsMargins() : QMargins();
            const int inner = std::max(1, bodyWidth - inset.left() - inset.right());
            const int twoLines = description_->heightOfLines(inner, 2);
            const bool more = description_->heightOfLines(inner, 3) > twoLines;
            const int shown = more ? twoLines : std::max(0, descriptionContainer_->heightForWidth(inner));
            return std::min(top + inset.top() + shown, scroll_->heightForWidth(width)) + footer;
        }
        return footer;
    }

    // The footer takes the height it needs at the bottom; the column scrolls
    // in the rest.
    void placeChildren()
    {
        const int need = footerHeight(width());
        putFooterInColumn(height() < restHeight(width()) && need > height() / 2);
        const int footer = footerInColumn() ? 0 : std::min(height(), need);
        scroll_->setGeometry(0, 0, width(), height() - footer);
        if (!footerInColumn()) footer_->setGeometry(0, height() - footer, width(), footer);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        placeChildren();
    }
    // A child that asks for another size (a new text) reaches the screen's
    // layout through the frame.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            placeChildren();
        }
        return QWidget::event(event);
    }

private:
    bool footerInColumn() const { return footer_->parentWidget() != this; }

    void putFooterInColumn(bool inColumn)
    {
        QWidget* body = scroll_->widget();
        auto* column = body ? qobject_cast<QBoxLayout*>(body->layout()) : nullptr;
        if (!column || inColumn == footerInColumn()) return;
        const bool hidden = footer_->isHidden();
        if (inColumn) {
            column->addWidget(footer_);
        } else {
            column->removeWidget(footer_);
            footer_->setParent(this);
        }
        footer_->setHidden(hidden);
        updateGeometry();
    }

    // The footer's own height, in the column or under it.
    int footerHeight(int width) const
    {
        if (footer_->isHidden()) return 0;
        return footer_->hasHeightForWidth() ? footer_->heightForWidth(width) : footer_->sizeHint().height();
    }

    HeaderScroll* scroll_;
    QWidget* footer_;
    QPointer<components::WrapLabel> description_;
    QPointer<QWidget> descriptionContainer_;
};

bool isBlank(const std::string& text)
{
    return QString::fromStdString(text).trimmed().isEmpty();
}

bool isBlank(const std::optional<std::string>& text)
{
    return !text || isBlank(*text);
}

bool isTCF(const models::ViewData& data)
{
    return data.uiVariant == sdk::UI_VARIANT::TCF;
}

bool isSecondLayer(Layer layer)
{
    return layer == Layer::SECOND_PURPOSE || layer == Layer::SECOND_VENDORLIST;
}

// The texts of one variant and layer; nothing when the settings are not of
// that variant.
struct HeaderTexts {
    std::string title;
    std::string fullDescription;
    // Set while the short description applies.
    std::optional<std::string> shortDescription;
    std::string readMore;
};

std::optional<HeaderTexts> headerTexts(const UISettingsInterface& settings, sdk::UI_VARIANT variant, Layer layer)
{
    HeaderTexts texts;
    if (variant == sdk::UI_VARIANT::TCF) {
        const TCFUISettings* tcf = settings.tcfUISettings();
        if (!tcf) return std::nullopt;
        if (isSecondLayer(layer)) {
            texts.title = tcf->secondLayer.title;
            texts.fullDescription = tcf->secondLayer.TCFSecondLayerDescription;
        } else {
            texts.title = tcf->firstLayer.title;
            texts.fullDescription = tcf->firstLayer.tcfFirstLayerDescription.defaultDescription;
            // Emptiness, not blankness: a note of blanks is still appended.
            if (!tcf->firstLayer.appLayerNoteResurface.empty()) {
                texts.fullDescription += " " + tcf->firstLayer.appLayerNoteResurface;
            }
        }
        return texts;
    }
    const UISettings* ui = settings.uiSettings();
    if (!ui) return std::nullopt;
    const auto& description = ui->firstLayer.firstLayerDescription;
    texts.title = ui->firstLayer.title;
    texts.fullDescription = description.defaultDescription;
    if (description.isShortEnabled && !isBlank(description.shortDescription)) {
        texts.shortDescription = description.shortDescription;
    }
    texts.readMore = ui->labels.general.readMore;
    return texts;
}

bool isLinkShown(const services::settings::Link& link)
{
    return !isBlank(link.label) && !isBlank(link.url);
}

QLabel* iconView(QWidget* parent, const QPixmap& icon, int side)
{
    auto* view = new QLabel(parent);
    view->setPixmap(icon);
    view->setAlignment(Qt::AlignCenter);
    view->setFixedSize(side, side);
    return view;
}

// `inner` inset by the screen's side margins, as one item of a column.
QHBoxLayout* inset(QWidget* inner, const utils::BaseValues& base)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(static_cast<int>(base.defaultLeadingMargin), 0,
                            static_cast<int>(-base.defaultTrailingMargin), 0);
    row->setSpacing(0);
    row->addWidget(inner);
    return row;
}

}  // namespace

Header::Header(ScreenEnvironment& screen, controllers::Layer currentLayer)
    : screen_(screen), currentLayer_(currentLayer)
{
    utils::ScreenState& state = screen_.screenState();
    const UISettingsInterface& settings = state.localizedSettings();
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();
    const utils::BaseValues& base = state.base;
    const int leading = static_cast<int>(base.defaultLeadingMargin);

    isLanguageSelectorEnabled_ = settings.language().isSelectorEnabled.value_or(false);
    const bool tcfFirstLayer = isTCF(screen_.data()) && currentLayer_ == Layer::FIRST;
    const bool tcfSecondLayer = isTCF(screen_.data()) && isSecondLayer(currentLayer_);

    QStringList shownCodes;
    for (const std::string& code : settings.language().available) {
        languageCodes_.push_back(code);
        shownCodes.push_back(utils::qtText(code).toUpper());
    }
    const QString currentLanguage = utils::qtText(settings.language().selected).toUpper();

    auto* scroll = new HeaderScroll(theme);
    scrollArea_ = scroll;
    linksFooter_ = new QWidget();
    linksFooter_->setObjectName(QStringLiteral("headerFooter"));
    auto* footerColumn = new QVBoxLayout(linksFooter_);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    auto* frame = new HeaderFrame(scroll, linksFooter_);
    container_ = frame;
    body_ = new QWidget();
    // As wide as the frame, whatever its widest word asks for: texts wrap
    // inside the screen's width and never widen the header.
    body_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (QWidget* view :
         {container_.data(), static_cast<QWidget*>(scroll), scroll->viewport(), body_.data(), linksFooter_.data()}) {
        utils::setBackgroundColor(*view, theme.backgroundColor);
    }
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The 25-point band: logo on the left; language button and close icon on the right.
    auto* band = new QWidget(body_);
    band->setFixedHeight(25);
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(leading, 0, static_cast<int>(-base.defaultTrailingMargin), 0);
    bandRow->setSpacing(0);
    column->addWidget(band);

    logo_ = new QLabel(band);
    logo_->setPixmap(models::getGeneratedImages("logo").image());
    logo_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    logo_->setFixedSize(100, 25);
    logo_->setHidden(true);
    bandRow->addWidget(logo_);
    bandRow->addStretch(1);
    const std::optional<std::string>& logoUrl = settings.customization().logoUrl;
    if (!isBlank(logoUrl)) utils::setUIImageViewFromUrl(screen_.context(), *logoUrl, logo_);

    if (isLanguageSelectorEnabled_) {
        languagePicker_ = new components::Picker(shownCodes, [this](const QString& text) {
            const int row = languagePicker_ ? languagePicker_->selectedRow() : -1;
            if (row >= 0 && row < static_cast<int>(languageCodes_.size())) {
                changeLanguage(text, languageCodes_[static_cast<std::size_t>(row)]);
            } else {
                handleLanguageChange(text);
            }
        });
        languagePicker_->selectRow(static_cast<int>(shownCodes.indexOf(currentLanguage)));
        // Heard as the list of languages, each row by the language's own name.
        languagePicker_->setAccessibleName(tr("Language"));
        for (int row = 0; row < languagePicker_->count(); ++row) {
            languagePicker_->item(row)->setData(Qt::AccessibleTextRole,
                                                components::Select::languageName(shownCodes[row]));
        }

        languageButton_ = new components::Select(band);
        languageButton_->setText(currentLanguage);
        languageButton_->setFont(fonts.regularSmall);
        languageButton_->setAlignment(Qt::AlignCenter);
        languageButton_->setStyleSheet(
            QStringLiteral("QLineEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: 5px; "
                           "padding: 0px; }")
                .arg(theme.backgroundColor.name(QColor::HexArgb), theme.fontColor.name(QColor::HexArgb),
                     theme.fontTertiaryColor.name(QColor::HexArgb)));
        // 46 x 25, or what the widest code needs in the small font.
        const QFontMetrics metrics(fonts.regularSmall);
        int widest = 0;
        for (const QString& code : shownCodes) widest = std::max(widest, metrics.horizontalAdvance(code));
        languageButton_->setFixedSize(std::max(46, widest + 16), std::max(25, metrics.height() + 6));
        band->setFixedHeight(languageButton_->height());
        languageButton_->setInputView(languagePicker_);
        bandRow->addWidget(languageButton_);
    }

    closeIcon_ = iconView(band, utils::getPDFAssetImage(state, "cross"), 25);
    components::addTapAction(*closeIcon_, this, [this] { handleCloseIcon(); });
    components::makeTappable(*closeIcon_, QAccessible::Button);
    // The cross has no caption; a screen reader says what it does.
    closeIcon_->setAccessibleName(tr("Close"));
    bandRow->addWidget(closeIcon_);
    // Hidden, the icon takes no room and the language button ends at the margin.
    closeIcon_->setHidden(!tcfSecondLayer);

    const std::optional<HeaderTexts> texts = headerTexts(settings, screen_.data().uiVariant, currentLayer_);

    // The title wraps between the side margins: a long one takes more lines
    // rather than running past the right edge.
    column->addSpacing(16);
    label_ = new components::WrapLabel(texts ? utils::qtText(texts->title) : QString(), body_);
    label_->setFont(fonts.boldTitle);
    utils::setTextColor(*label_, theme.fontColor);
    column->addLayout(inset(label_, base));
    column->addSpacing(8);

    descriptionContainer_ = new QWidget(body_);
    auto* descriptionColumn = new QVBoxLayout(descriptionContainer_);
    descriptionColumn->setContentsMargins(0, 0, 0, 0);
    descriptionColumn->setSpacing(0);
    column->addLayout(inset(descriptionContainer_, base));

    const bool shortApplies = texts && texts->shortDescription;
    auto* description = new components::WrapLabel(
        texts ? utils::qtText(shortApplies ? *texts->shortDescription : texts->fullDescription) : QString(),
        descriptionContainer_);
    descriptionLabel_ = description;
    descriptionLabel_->setFont(fonts.regularBody);
    utils::setTextColor(*descriptionLabel_, theme.fontColor);
    descriptionColumn->addWidget(descriptionLabel_);
    frame->setDescription(description, descriptionContainer_);

    // The screen-wide rules switch the show-more label in and out of the
    // description's column, under the description.
    const QPointer<QBoxLayout> descriptionColumnRef(descriptionColumn);
    const QPointer<QLabel> descriptionRef(descriptionLabel_);
    if (!shortApplies) {
        // Without the show-more label the column already ends at the
        // description; the rule has nothing to switch.
        auto bottom = std::make_shared<utils::LayoutConstraint>([](bool) {});
        bottom->setActive(true);
        state.setDescriptionLabelBottomConstraint(std::move(bottom));
    } else {
        // Underlined by its font, so that a language change's new text is
        // too; a long label takes more lines rather than running past the
        // edge, and a word too long for a line breaks inside.
        QFont underlinedFont = fonts.regularSmall;
        underlinedFont.setUnderline(true);
        showMoreDescription_ = new components::WrapLabel(utils::qtText(texts->readMore), descriptionContainer_);
        showMoreDescription_->setFont(underlinedFont);
        utils::setTextColor(*showMoreDescription_, theme.fontColor);
        showMoreDescription_->setCursor(Qt::PointingHandCursor);
        showMoreDescription_->hide();
        components::addTapAction(*showMoreDescription_, this, [this] { handleClickShowMoreDescription(); });
        components::makeTappable(*showMoreDescription_, QAccessible::Button);
        components::setExpanded(*showMoreDescription_, false);
        const QPointer<QLabel> showMoreRef(showMoreDescription_);
        auto placeShowMore = [descriptionColumnRef, showMoreRef](bool active) {
            if (!descriptionColumnRef || !showMoreRef) return;
            if (active) {
                if (descriptionColumnRef->indexOf(showMoreRef) < 0) descriptionColumnRef->addWidget(showMoreRef);
                showMoreRef->show();
            } else {
                descriptionColumnRef->removeWidget(showMoreRef);
                showMoreRef->hide();
            }
        };
        auto top = std::make_shared<utils::LayoutConstraint>(placeShowMore);
        auto bottom = std::make_shared<utils::LayoutConstraint>(placeShowMore);
        top->setActive(true);
        bottom->setActive(true);
        state.setShowMoreDescriptionTopConstraint(std::move(top));
        state.setShowMoreDescriptionBottomConstraint(std::move(bottom));
    }

    // The links row stays in view under the scrolling column: a long title
    // or description never pushes the privacy policy and the imprint out of
    // sight.
    linksContainer_ = new QWidget(linksFooter_);
    auto* linksColumn = new QVBoxLayout(linksContainer_);
    linksColumn->setContentsMargins(0, 0, 0, 0);
    linksColumn->setSpacing(0);
    footerColumn->addLayout(inset(linksContainer_, base));

    const services::settings::Links& links = settings.links();
    const bool privacyPolicyShown = isLinkShown(links.privacyPolicy);
    const bool imprintShown = isLinkShown(links.imprint);
    if (!privacyPolicyShown && !imprintShown) {
        linksContainer_->setFixedHeight(0);
    } else {
        linksColumn->setContentsMargins(0, 10, 0, 0);
    }
    // Side by side while both texts fit on one line, else one under the other.
    components::LinksRow* linksRow = nullptr;
    if (privacyPolicyShown || imprintShown) {
        linksRow = new components::LinksRow(linksContainer_);
        linksColumn->addWidget(linksRow);
    }
    const QPixmap linkIcon = utils::getPDFAssetImage(state, "link");
    auto addLink = [&](const services::settings::Link& link, int gap) -> QLabel* {
        QLabel* icon = iconView(linksRow, linkIcon, 14);
        QLabel* text = new components::FlowLabel(linksRow);
        text->setText(utils::qtText(link.label));
        text->setFont(fonts.regularSmall);
        utils::setTextColor(*text, theme.fontColor);
        text->setMinimumWidth(10);
        text->setCursor(Qt::PointingHandCursor);
        for (QLabel* view : {icon, text}) {
            auto* recognizer = new components::LinkGestureRecognizer(view, *link.url);
            connect(recognizer, &components::LinkGestureRecognizer::tapped, this, &Header::linkTapped);
        }
        components::makeTappable(*text, QAccessible::Link);
        components::shareControl(*icon, *text);
        linksRow->addLink(icon, text, gap);
        return text;
    };
    if (privacyPolicyShown) privacyPolicyLink_ = addLink(links.privacyPolicy, 0);
    if (imprintShown) imprintLink_ = addLink(links.imprint, privacyPolicyShown ? 11 : leading);

    // The links to the second layer stay on screen under the scrolling column.
    if (tcfFirstLayer) tcfHeaderLinks_ = std::make_unique<TCFHeaderLinks>(*this);
    linksFooter_->setHidden(!tcfFirstLayer && !privacyPolicyShown && !imprintShown);
    // Set last: the scroll area takes the body's size from its finished column.
    scroll->setWidget(body_);
}

Header::~Header()
{
    for (const QPointer<QWidget>& overlay : overlays_) delete overlay.data();
    tcfHeaderLinks_.reset();
    delete container_.data();
}

void Header::setConstraints()
{
    const QPointer<QWidget> container(container_);
    containers::ScreenLayout* layout = screen_.screenLayout();
    const QPointer<containers::ScreenLayout> layoutRef(layout);
    auto top = std::make_shared<utils::LayoutConstraint>([container, layoutRef](bool active) {
        if (!layoutRef) return;
        if (active) {
            // At rest the header shows its title, the start of its
            // description and every link, taking that room from the pane.
            layoutRef->setHeader(container, [container](int width) {
                const auto* frame = dynamic_cast<const HeaderFrame*>(container.data());
                return frame ? frame->restHeight(width) : 0;
            });
        } else if (layoutRef->headerWidget() == container) {
            layoutRef->setHeader(nullptr);
        }
    });
    top->setActive(true);
    screen_.screenState().setHeaderContainerTopConstraint(std::move(top));
}

double Header::laidOutHeight() const
{
    // Pending layout requests of the header's own views first: a changed
    // text or size is only seen by the measurement once they have run.
    for (QWidget* view :
         {descriptionContainer_.data(), linksContainer_.data(), body_.data(), linksFooter_.data(), container_.data()}) {
        if (view && view->layout()) view->layout()->activate();
    }
    if (containers::ScreenLayout* layout = screen_.screenLayout()) {
        if (QWidget* content = screen_.contentContainer()) layout->setGeometry(content->contentsRect());
    }
    return container_ ? container_->height() : 0.0;
}

void Header::handleLanguageChange(const QString& pickedText)
{
    const auto found = std::find_if(languageCodes_.begin(), languageCodes_.end(), [&](const std::string& code) {
        return utils::qtText(code).toUpper() == pickedText;
    });
    changeLanguage(pickedText, found != languageCodes_.end() ? *found : pickedText.toLower().toStdString());
}

void Header::changeLanguage(const QString& shownText, const std::string& code)
{
    QWidget* window = screen_.rootView() ? screen_.rootView()->window() : container_->window();
    const QPointer<QWidget> overlay(new WaitingOverlay(*window));
    overlays_.push_back(overlay);
    std::erase_if(overlays_, [](const QPointer<QWidget>& up) { return up.isNull(); });

    screen_.viewTapped();
    pendingLanguages_.push_back({overlay, languageButton_ ? languageButton_->text() : QString()});
    if (languageButton_) languageButton_->setText(shownText);
    // The answer may come before this returns, or after this header is gone.
    emit languageChosen(utils::qtText(code));
}

void Header::languageChangeSucceeded()
{
    if (pendingLanguages_.empty()) return;
    const PendingLanguage done = pendingLanguages_.front();
    pendingLanguages_.erase(pendingLanguages_.begin());
    delete done.overlay.data();
}

void Header::languageChangeFailed()
{
    if (pendingLanguages_.empty()) return;
    const PendingLanguage done = pendingLanguages_.front();
    pendingLanguages_.erase(pendingLanguages_.begin());
    delete done.overlay.data();
    if (languageButton_) languageButton_->setText(done.previousText);
    // The picker marks the language in effect again, not the failed pick.
    if (languagePicker_)
        languagePicker_->selectRow(static_cast<int>(languagePicker_->pickerData().indexOf(done.previousText)));
}

void Header::handleClickShowMoreDescription()
{
    screen_.viewTapped();
    if (!showMoreDescription_ || !descriptionLabel_ || !descriptionContainer_) return;
    utils::ScreenState& state = screen_.screenState();
    const int startHeight = descriptionContainer_->height();

    isDescriptionExpanded_ = true;
    if (const UISettings* ui = state.localizedSettings().uiSettings()) {
        descriptionLabel_->setText(utils::qtText(ui->firstLayer.firstLayerDescription.defaultDescription));
    }
    state.showMoreDescriptionTopConstraint()->setActive(false);
    state.showMoreDescriptionBottomConstraint()->setActive(false);
    // Out of the layout and hidden now; deleted later, as the tap that got
    // here may be its own.
    QLabel* showMore = showMoreDescription_;
    showMoreDescription_ = nullptr;
    showMore->hide();
    showMore->deleteLater();
    auto bottom = std::make_shared<utils::LayoutConstraint>([](bool) {});
    bottom->setActive(true);
    state.setDescriptionLabelBottomConstraint(std::move(bottom));

    // The description opens from its old height to its new one.
    QWidget* description = descriptionContainer_;
    const int endHeight = description->heightForWidth(description->width());
    auto* opening = new QVariantAnimation(description);
    opening->setDuration(300);
    opening->setStartValue(startHeight);
    opening->setEndValue(std::max(endHeight, 0));
    connect(opening, &QVariantAnimation::valueChanged, description,
            [description](const QVariant& value) { description->setMaximumHeight(value.toInt()); });
    connect(opening, &QVariantAnimation::finished, this, [this, description] {
        description->setMaximumHeight(QWIDGETSIZE_MAX);
        screen_.screenState().setHeaderOriginalHeight(laidOutHeight());
    });
    opening->start(QAbstractAnimation::DeleteWhenStopped);
}

void Header::handleClickManageSettings()
{
    emit layerChosen(Layer::SECOND_PURPOSE);
}

void Header::handleClickVendorlist()
{
    emit layerChosen(Layer::SECOND_VENDORLIST);
}

void Header::handleCloseIcon()
{
    emit layerChosen(Layer::FIRST);
}

void Header::updateUI(const models::ViewData& newData, controllers::Layer currentLayer)
{
    const UISettingsInterface& settings = screen_.screenState().localizedSettings();
    if (const std::optional<HeaderTexts> texts = headerTexts(settings, newData.uiVariant, currentLayer)) {
        if (label_) label_->setText(utils::qtText(texts->title));
        // The short text needs the show-more label under it; a header built
        // without one keeps the full description.
        if (!isDescriptionExpanded_ && texts->shortDescription && showMoreDescription_) {
            if (descriptionLabel_) descriptionLabel_->setText(utils::qtText(*texts->shortDescription));
            // The label's font underlines it: the new text is underlined as
            // the first one was, and reads as the tappable text it is.
            showMoreDescription_->setText(utils::qtText(texts->readMore));
        } else if (descriptionLabel_) {
            descriptionLabel_->setText(utils::qtText(texts->fullDescription));
        }
    }

    const services::settings::Links& links = settings.links();
    if (privacyPolicyLink_ && isLinkShown(links.privacyPolicy))
        privacyPolicyLink_->setText(utils::qtText(links.privacyPolicy.label));
    if (imprintLink_ && isLinkShown(links.imprint)) imprintLink_->setText(utils::qtText(links.imprint.label));

    if (tcfHeaderLinks_ && isTCF(screen_.data()) && screen_.currentLayer() == Layer::FIRST) {
        const auto& tcfUI = newData.tcfUI;
        if (QLabel* manage = tcfHeaderLinks_->manageSettingsLabel()) {
            manage->setText(tcfUI ? utils::qtText(tcfUI->buttons.manageSettings.label)
                                  : QStringLiteral("Manage Settings"));
        }
        if (QLabel* vendors = tcfHeaderLinks_->vendorListLabel()) {
            vendors->setText(tcfUI ? utils::qtText(tcfUI->buttons.showVendorTab.label) : QStringLiteral("Vendorlist"));
        }
    }
}

}  // namespace vardenix::containers
