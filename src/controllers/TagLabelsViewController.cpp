#include "controllers/TagLabelsViewController.h"

#include <QEvent>
#include <QFontMetrics>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "components/WrapLabel.h"

namespace vardenix::controllers {

namespace {

QString cssColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue()).arg(rgb.alpha());
}

int points(double value)
{
    return static_cast<int>(std::lround(value));
}

}  // namespace

TagLabelsViewController::TagLabelsViewController(const utils::ScreenState& state, std::vector<std::string> tagsLabels)
    : state_(state), containerView_(new QWidget), tagsLabels_(std::move(tagsLabels))
{
    containerView_->setGeometry(0, 0, 0, 0);
    QPalette palette = containerView_->palette();
    palette.setColor(QPalette::Window, state_.theme().backgroundColor);
    containerView_->setPalette(palette);
    containerView_->setAutoFillBackground(true);
}

TagLabelsViewController::~TagLabelsViewController()
{
    // Until the view takes it, the container belongs to this controller.
    if (containerView_ && containerView_->parent() == nullptr) {
        delete containerView_;
    }
}

components::TagsView* TagLabelsViewController::view()
{
    if (view_) {
        return view_;
    }
    auto* view = new components::TagsView;
    view->setGeometry(0, 0, 0, 0);
    view->setUpdateTags([controller = QPointer<TagLabelsViewController>(this)](const std::vector<std::string>& tags) {
        if (controller) {
            controller->updateTags(tags);
        }
    });
    setParent(view);
    view_ = view;

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(containerView_);
    setContainerHeight(initialHeight);
    addTagLabels();
    containerView_->installEventFilter(this);
    return view;
}

void TagLabelsViewController::updateTags(const std::vector<std::string>& tags)
{
    for (auto* child : containerView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    tagsLabels_ = tags;
    tagLabels_.clear();
    addTagLabels();
    displayTagLabels();
}

bool TagLabelsViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == containerView_ && event->type() == QEvent::Resize) {
        displayTagLabels();
    }
    return false;
}

void TagLabelsViewController::addTagLabels()
{
    const auto& theme = state_.theme();
    const QString style =
        QStringLiteral(
            "QLabel { color: %1; background-color: %2; border: 1px solid %3; "
            "border-radius: 2px; }")
            .arg(cssColor(theme.fontColor), cssColor(theme.fontQuaternaryColor), cssColor(theme.fontTertiaryColor));
    const QFont& font = state_.fontTheme().regularBody;
    for (const auto& tag : tagsLabels_) {
        const QString text = QString::fromStdString(tag);
        auto* label = new components::WrapLabel(containerView_);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(style);
        // The text's own size, whatever border or padding a style adds.
        const QSize natural = QFontMetrics(font).size(0, text);
        label->setGeometry(0, 0, natural.width() + points(tagPadding), natural.height() + points(tagPadding));
        // A child made after its parent was shown stays hidden until told.
        label->show();
        tagLabels_.push_back(label);
    }
}

void TagLabelsViewController::displayTagLabels()
{
    const int width = containerView_->width();
    const int padding = points(tagPadding);
    // A line is 32 points, or as tall as its tallest tag (a large font):
    // a tag never loses its border and padding at the foot of its line.
    const int minimumLine = points(tagHeight);
    int x = 0;
    int y = 0;
    int lineHeight = minimumLine;
    for (std::size_t i = 0; i < tagLabels_.size() && i < tagsLabels_.size(); ++i) {
        QLabel* label = tagLabels_[i];
        // A tag wider than the line takes the line's width and wraps its
        // text inside it, growing by a line for each line of text; it goes
        // back to one line when the line grows.
        const QString whole = QString::fromStdString(tagsLabels_[i]);
        const QFontMetrics metrics(label->font());
        const QSize natural = metrics.size(0, whole);
        int w = natural.width() + padding;
        int h = natural.height() + padding;
        const bool wraps = w > width && width > padding;
        if (wraps) {
            w = width;
            h = components::WrapLabel::textSize(label->font(), whole, width - padding).height() + padding;
        }
        label->setWordWrap(wraps);
        // A wrapped text's room is the tag less its padding, the width its
        // lines were measured at (the border is drawn inside the padding).
        const int inset = wraps ? padding / 2 : 0;
        label->setContentsMargins(inset, inset, inset, inset);
        if (label->text() != whole) label->setText(whole);
        label->setAccessibleName(whole);
        label->resize(w, h);
        // Only a line that holds a tag already is ended: a wide first tag
        // stays on its line, with no empty line above it.
        if (x > 0 && x + w > width) {
            y += lineHeight + points(lineSpacing);
            x = 0;
            lineHeight = minimumLine;
        }
        label->move(x, y);
        lineHeight = std::max(lineHeight, label->height());
        x += w + points(tagSpacing);
    }
    setContainerHeight(y + lineHeight);
}

void TagLabelsViewController::setContainerHeight(double height)
{
    containerHeight_ = height;
    containerView_->setFixedHeight(points(height));
}

}  // namespace vardenix::controllers
