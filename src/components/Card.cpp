#include "components/Card.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "components/Accessibility.h"
#include "components/LinkGestureRecognizer.h"
#include "components/ServiceSectionContainer.h"
#include "components/TagsView.h"
#include "components/WrapLabel.h"
#include "controllers/TagLabelsViewController.h"
#include "models/FontTheme.h"
#include "models/Theme.h"
#include "modules/helpers/Text.h"
#include "utils/Colors.h"
#include "utils/Icons.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::components {

Card::Card(QWidget* parent) : QFrame(parent)
{
    // Lets a style sheet's background and border radius paint the card.
    setAttribute(Qt::WA_StyledBackground, true);
}

void Card::setBackground(const QColor& color)
{
    background_ = color;
    update();
}

void Card::setCornerRadius(double radius)
{
    cornerRadius_ = radius > 0 ? radius : 0;
    update();
}

void Card::setOutline(const QColor& color)
{
    outline_ = color;
    update();
}

namespace {

// Fills and outlines `bounds` as a card does, with antialiased rounded corners.
void paintRoundedCard(QPainter& painter, const QRectF& bounds, const QColor& background, const QColor& outline,
                      double radius)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (background.isValid()) {
        painter.setBrush(background);
        painter.drawRoundedRect(bounds, radius, radius);
    }
    if (outline.isValid()) {
        // Centred on the outermost pixels, so the line is whole and inside.
        painter.setPen(QPen(outline, 1.0));
        painter.setBrush(Qt::NoBrush);
        const double inner = std::max(0.0, radius - 0.5);
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), inner, inner);
    }
}

// A card's look drawn once on the smallest card that has it all: its four
// corners, and between them rows that repeat unchanged along every side.
// Painting a card from it takes four small copies and a few solid fills,
// where rounding its path again costs a rasterised outline per frame.
struct CardFrame {
    // The corner squares' side: the radius and the antialiased pixel past it.
    int corner = 0;
    // Rows in from a side that differ from the middle (the outline's).
    int band = 0;
    QImage picture;
    // Row r from a side, as it runs along the side; row `band` is the middle.
    std::vector<QColor> rows;
};

const CardFrame& cardFrame(const QColor& background, const QColor& outline, double radius)
{
    static std::map<std::tuple<QRgb, QRgb, bool, bool, double>, CardFrame> frames;
    const auto key =
        std::make_tuple(background.rgba(), outline.rgba(), background.isValid(), outline.isValid(), radius);
    auto found = frames.find(key);
    if (found != frames.end()) return found->second;
    CardFrame frame;
    frame.corner = static_cast<int>(std::ceil(radius)) + 1;
    const int side = 2 * frame.corner + 1;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintRoundedCard(painter, QRectF(0, 0, side, side), background, outline, radius);
    }
    const int middle = frame.corner;
    for (int row = 0; row <= middle; ++row) frame.rows.push_back(image.pixelColor(middle, row));
    frame.band = middle;
    while (frame.band > 0 && frame.rows[static_cast<std::size_t>(frame.band - 1)] == frame.rows.back()) --frame.band;
    frame.picture = image;
    // A screen has a handful of card looks.
    if (frames.size() > 64) frames.clear();
    return frames.emplace(key, std::move(frame)).first->second;
}

}  // namespace

void Card::paintEvent(QPaintEvent* event)
{
    if (background_.isValid() || outline_.isValid()) {
        QPainter painter(this);
        const double radius = std::min(cornerRadius_, std::min(width(), height()) / 2.0);
        const CardFrame& frame = cardFrame(background_, outline_, radius);
        const int c = frame.corner;
        const int w = width();
        const int h = height();
        if (painter.device()->devicePixelRatio() != 1.0 || w < 2 * c + 1 || h < 2 * c + 1) {
            paintRoundedCard(painter, QRectF(rect()), background_, outline_, radius);
        } else {
            const int far = 2 * c + 1 - c;
            painter.drawImage(QPoint(0, 0), frame.picture, QRect(0, 0, c, c));
            painter.drawImage(QPoint(w - c, 0), frame.picture, QRect(far, 0, c, c));
            painter.drawImage(QPoint(0, h - c), frame.picture, QRect(0, far, c, c));
            painter.drawImage(QPoint(w - c, h - c), frame.picture, QRect(far, far, c, c));
            for (int row = 0; row < frame.band; ++row) {
                const QColor& color = frame.rows[static_cast<std::size_t>(row)];
                painter.fillRect(QRect(c, row, w - 2 * c, 1), color);
                painter.fillRect(QRect(c, h - 1 - row, w - 2 * c, 1), color);
                painter.fillRect(QRect(row, c, 1, h - 2 * c), color);
                painter.fillRect(QRect(w - 1 - row, c, 1, h - 2 * c), color);
            }
            const QColor& inside = frame.rows.back();
            if (inside.alpha() > 0) {
                const int b = frame.band;
                painter.fillRect(QRect(c, b, w - 2 * c, h - 2 * b), inside);
                painter.fillRect(QRect(b, c, c - b, h - 2 * c), inside);
                painter.fillRect(QRect(w - c, c, c - b, h - 2 * c), inside);
            }
        }
    }
    QFrame::paintEvent(event);
}

QColor listCardOutline(const models::Theme& theme)
{
    const QColor onList =
        utils::withContrastAgainst(theme.fontTertiaryColor, theme.brandQuaternaryColor, Card::minimumOutlineContrast);
    return utils::withContrastAgainst(onList, theme.backgroundColor, Card::minimumOutlineContrast);
}

void styleListCard(Card& card, const models::Theme& theme)
{
    card.setBackground(theme.backgroundColor);
    card.setCornerRadius(Card::defaultCornerRadius);
    card.setOutline(listCardOutline(theme));
    utils::addDropShadow(card);
}

namespace {

// A label that takes the width its layout gives it, whatever its text, and
// the height its wrapped text needs there.
void fillWidth(QLabel& label)
{
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(label.wordWrap());
    label.setSizePolicy(policy);
    label.setMinimumWidth(0);
    label.setMaximumWidth(QWIDGETSIZE_MAX);
}

}  // namespace

void fillCardWidth(QWidget& part)
{
    QSizePolicy policy = part.sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    part.setSizePolicy(policy);
}

void layOutCardHeader(QWidget& header, const CardHeaderParts& parts)
{
    auto* grid = new QGridLayout(&header);
    grid->setContentsMargins(parts.margins);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Title, subtitle, text in column 0; the controls in columns 2 and 4,
    // with the gaps before them as columns of their own, so that a header
    // without a switch keeps no gap for it.
    // A title alone stands level with the arrow in a header taller than it.
    const bool titleAlone = !parts.subtitle && !parts.text;
    const Qt::Alignment place = titleAlone ? Qt::AlignVCenter : Qt::AlignTop;
    int row = 0;
    if (parts.title) {
        fillWidth(*parts.title);
        grid->addWidget(parts.title, row++, 0, place);
    }
    if (parts.subtitle) {
        fillWidth(*parts.subtitle);
        if (row > 0) grid->setRowMinimumHeight(row++, parts.subtitleGap);
        grid->addWidget(parts.subtitle, row++, 0, Qt::AlignTop);
    }
    const int controlRows = std::max(row, 1);
    if (parts.toggle) {
        grid->setColumnMinimumWidth(1, 8);
        grid->addWidget(parts.toggle, 0, 2, controlRows, 1, Qt::AlignTop);
    }
    if (parts.arrow) {
        grid->setColumnMinimumWidth(3, 8);
        grid->addWidget(parts.arrow, 0, 4, controlRows, 1, place);
    }
    row = std::max(row, 1);
    if (parts.text) {
        fillWidth(*parts.text);
        grid->setRowMinimumHeight(row++, parts.textGap);
        grid->addWidget(parts.text, row++, 0, 1, 5);
    }
    grid->setColumnStretch(0, 1);
    // Whatever height the header is given beyond its parts stays below them.
    if (!titleAlone) grid->setRowStretch(row, 1);
}

QLabel* makeCardTitle(std::string_view text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* title = utils::makeLabel(text, font, color, true, parent);
    fillWidth(*title);
    return title;
}

std::vector<std::string> detailSectionValues(const models::ServiceSection& section)
{
    if (const std::string* text = section.contentText()) return {*text};
    if (const auto* list = section.contentList()) return *list;
    return {};
}

namespace {

bool hasDescription(const models::ServiceSection& section)
{
    return section.description && !section.description->empty();
}

bool hasValues(const std::vector<std::string>& values)
{
    return values.size() >= 2 || (values.size() == 1 && !values.front().empty());
}

bool hasList(const models::ServiceSection& section)
{
    const auto* list = section.contentList();
    return list && !list->empty();
}

bool hasLink(const models::ServiceSection& section)
{
    const std::string* text = section.contentText();
    return text && !modules::helpers::isBlank(*text);
}

// The joined content of a section: a list one entry a line.
std::string contentText(const models::ServiceSection& section)
{
    if (const std::string* text = section.contentText()) return *text;
    std::string joined;
    for (const std::string& entry : detailSectionValues(section)) {
        if (!joined.empty()) joined += '\n';
        joined += entry;
    }
    return joined;
}

// What stands under the heading of a section that has a description label.
std::string underHeading(const models::ServiceSection& section)
{
    if (hasDescription(section)) return *section.description;
    return section.type == "description" ? contentText(section) : std::string();
}

QVBoxLayout* column(QWidget* view, int spacing)
{
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

bool isDetailSectionShown(const models::ServiceSection& section)
{
    if (section.type == "vertical") return hasList(section);
    if (section.type == "url") return hasLink(section);
    if (section.type == "description" && hasList(section)) return true;
    return hasValues(detailSectionValues(section));
}

DetailSectionViews makeDetailSection(const utils::ScreenState& state, const models::ServiceSection& section,
                                     QWidget* parent, const std::function<void(LinkGestureRecognizer*)>& onLink)
{
    DetailSectionViews views;
    if (!isDetailSectionShown(section)) return views;
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();

    auto* container = new ServiceSectionContainer(parent);
    views.container = container;
    fillCardWidth(*container);
    // The key is what re-texting finds the section by, whatever its shape.
    container->setType(section.category);
    utils::setBackgroundColor(*container, theme.backgroundColor);
    QVBoxLayout* layout = column(container, 4);

    views.titleLabel = utils::makeLabel(section.title, fonts.regularSmall, theme.fontSecondaryColor, true, container);
    layout->addWidget(views.titleLabel);
    if (hasDescription(section) || section.type == "description") {
        views.descriptionLabel =
            utils::makeLabel(underHeading(section), fonts.regularBody, theme.fontColor, true, container);
        views.descriptionLabel->setObjectName(QStringLiteral("expandedServiceDescription"));
        layout->addWidget(views.descriptionLabel);
    }

    if (section.type == "vertical") {
        auto* valueStack = new QWidget(container);
        QVBoxLayout* lines = column(valueStack, 12);
        for (const std::string& entry : *section.contentList()) {
            QLabel* value = utils::makeLabel(entry, fonts.regularBody, theme.fontColor, true, valueStack);
            lines->addWidget(value);
            views.valueLabels.emplace_back(value);
        }
        layout->addWidget(valueStack);
    } else if (section.type == "tags") {
        // The view keeps its controller alive.
        auto* tags = new controllers::TagLabelsViewController(state, detailSectionValues(section));
        views.tagsView = tags->view();
        views.tagsView->setParent(container);
        layout->addWidget(views.tagsView);
    } else if (section.type == "url") {
        const std::string& link = *section.contentText();
        auto* linkRow = new QWidget(container);
        views.linkIcon = new QLabel(linkRow);
        views.linkIcon->setAlignment(Qt::AlignCenter);
        views.linkIcon->setFixedSize(16, 16);
        views.linkIcon->setPixmap(utils::getPDFAssetImage(state, "link"));
        // A long address wraps inside the card (anywhere: it has no blanks)
        // rather than being cut at its edge or widening it.
        views.linkLabel = utils::makeLabel(link, fonts.regularSmall, theme.fontColor, true, linkRow);
        fillWidth(*views.linkLabel);
        for (QLabel* target : {views.linkIcon.data(), views.linkLabel.data()}) {
            auto* recognizer = new LinkGestureRecognizer(target, link);
            QObject::connect(recognizer, &LinkGestureRecognizer::tapped, recognizer,
                             [onLink](LinkGestureRecognizer* tapped) {
                                 if (onLink) onLink(tapped);
                             });
        }
        makeTappable(*views.linkLabel, QAccessible::Link);
        shareControl(*views.linkIcon, *views.linkLabel);
        auto* linkLayout = new QHBoxLayout(linkRow);
        linkLayout->setContentsMargins(0, 0, 0, 0);
        linkLayout->setSpacing(4);
        linkLayout->addWidget(views.linkIcon, 0, Qt::AlignTop);
        linkLayout->addWidget(views.linkLabel, 1);
        layout->addWidget(linkRow);
    }
    return views;
}

void retextDetailSection(DetailSectionViews& views, const models::ServiceSection& section)
{
    if (views.titleLabel) views.titleLabel->setText(utils::qtText(section.title));
    if (views.descriptionLabel) views.descriptionLabel->setText(utils::qtText(underHeading(section)));
    if (const auto* list = section.contentList(); list && section.type == "vertical") {
        for (std::size_t i = 0; i < views.valueLabels.size() && i < list->size(); ++i) {
            if (views.valueLabels[i]) views.valueLabels[i]->setText(utils::qtText((*list)[i]));
        }
    }
    if (views.tagsView) views.tagsView->updateTags(detailSectionValues(section));
    if (const std::string* url = section.contentText(); url && section.type == "url") {
        if (views.linkLabel) views.linkLabel->setText(utils::qtText(*url));
        // Icon and address open the same link.
        for (QLabel* target : {views.linkIcon.data(), views.linkLabel.data()}) {
            if (!target) continue;
            for (auto* link : target->findChildren<LinkGestureRecognizer*>(Qt::FindDirectChildrenOnly))
                link->setLink(*url);
        }
    }
}

}  // namespace vardenix::components
