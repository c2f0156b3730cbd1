#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "components/WrapLabel.h"
#include "controllers/TagLabelsViewController.h"
#include "models/Theme.h"
#include "services/settings/UISettings.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::controllers {
namespace {

using Tags = std::vector<std::string>;
using Points = std::vector<QPoint>;

class TagLabels : public ::testing::Test {
protected:
    TagLabels()
    {
        services::settings::UISettings settings;
        settings.customization.color.primary = "#0045A5";
        state.setLocalizedSettings(settings);
        models::computeTheme(state);
        // Small enough for a tag (its line plus 16) to fit a 32-point line.
        setBodyPixels(10);
    }

    void setBodyPixels(int pixels)
    {
        QFont body("DejaVu Sans");
        body.setPixelSize(pixels);
        state.setFontTheme({body, body, body, body, body, body, body, body});
    }

    // The width every label of the text "tag" has.
    int tagWidth() const { return QFontMetrics(state.fontTheme().regularBody).size(0, "tag").width() + 16; }

    // The controller's view, shown at `width` and laid out.
    static void showAt(components::TagsView& view, int width)
    {
        view.resize(width, 100);
        view.show();
        QApplication::processEvents();
    }

    static Points positions(const TagLabelsViewController& controller)
    {
        Points points;
        for (const auto* label : controller.tagLabels()) {
            points.push_back(label->pos());
        }
        return points;
    }

    utils::ScreenState state;
};

TEST_F(TagLabels, LabelsStartAtTheOriginWithPaddedNaturalSize)
{
    auto* controller = new TagLabelsViewController(state, {"analytics", "a"});
    std::unique_ptr<components::TagsView> view(controller->view());
    EXPECT_EQ(controller->containerHeight(), 10.0);
    EXPECT_EQ(controller->containerView()->parentWidget(), view.get());
    ASSERT_EQ(controller->tagLabels().size(), 2U);
    const QFontMetrics metrics(state.fontTheme().regularBody);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto* label = controller->tagLabels()[i];
        const QString text = QString::fromStdString(controller->tagsLabels()[i]);
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(label->pos(), QPoint(0, 0));
        EXPECT_EQ(label->size(), metrics.size(0, text) + QSize(16, 16));
        EXPECT_EQ(label->font(), state.fontTheme().regularBody);
        EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    }
    EXPECT_EQ(controller->containerView()->palette().color(QPalette::Window), state.theme().backgroundColor);
}

TEST_F(TagLabels, FlowWrapsOntoLinesFortyPointsApart)
{
    const int w = tagWidth();
    // A tag one point wider than its line wraps its text inside it.
    const int wrapped = components::WrapLabel::textSize(state.fontTheme().regularBody, "tag", w - 1 - 16).height() + 16;
    struct Case {
        const char* name;
        std::size_t tags;
        int width;
        Points expected;
        double height;
    };
    const std::vector<Case> cases{
        {"no tags", 0, 300, {}, 32},
        {"one line, the last one fitting exactly", 3, 3 * w + 16, {{0, 0}, {w + 8, 0}, {2 * w + 16, 0}}, 32},
        {"one point short wraps the last", 3, 3 * w + 15, {{0, 0}, {w + 8, 0}, {0, 40}}, 72},
        {"three lines", 5, 2 * w + 8, {{0, 0}, {w + 8, 0}, {0, 40}, {w + 8, 40}, {0, 80}}, 112},
        {"a tag wider than the row keeps the first line", 1, w - 1, {{0, 0}}, std::max(32.0, 1.0 * wrapped)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* controller = new TagLabelsViewController(state, Tags(c.tags, "tag"));
        std::unique_ptr<components::TagsView> view(controller->view());
        showAt(*view, c.width);
        EXPECT_EQ(controller->containerView()->width(), c.width);
        EXPECT_EQ(positions(*controller), c.expected);
        EXPECT_EQ(controller->containerHeight(), c.height);
        EXPECT_EQ(controller->containerView()->height(), static_cast<int>(c.height));
        // Another layout pass at the same width changes nothing.
        showAt(*view, c.width);
        EXPECT_EQ(positions(*controller), c.expected);
    }
}

// With a large font a tag is taller than 32 points: its line grows to it,
// so that the last line's tags keep their lower border and padding (they
// once lost 7 pixels of it in every detail section).
TEST_F(TagLabels, LinesAsTallAsTheirTallestTagKeepEveryBorderWhole)
{
    for (const int pixels : {14, 22}) {
        SCOPED_TRACE(pixels);
        setBodyPixels(pixels);
        const int tag = QFontMetrics(state.fontTheme().regularBody).size(0, "tag").height() + 16;
        ASSERT_GT(tag, 32);
        auto* controller = new TagLabelsViewController(state, Tags(3, "tag"));
        std::unique_ptr<components::TagsView> view(controller->view());
        showAt(*view, 2 * tagWidth() + 8);
        EXPECT_EQ(positions(*controller), (Points{{0, 0}, {tagWidth() + 8, 0}, {0, tag + 8}}));
        EXPECT_EQ(controller->containerHeight(), 2 * tag + 8);
        for (const QLabel* label : controller->tagLabels()) {
            EXPECT_LE(label->geometry().bottom() + 1, controller->containerView()->height());
        }
    }
}

// A tag wider than its line used to stand one line down, under an empty
// line, and run past the card's edge; then it was cut with an ellipsis, so a
// person could not read the rest. It takes the line's width and wraps.
TEST_F(TagLabels, TagWiderThanItsLineWrapsItsWholeTextInsideIt)
{
    const std::string wide = "Art. 6 (1) (f) GDPR, legitimate interest in the analysis of the use of the app";
    auto* controller = new TagLabelsViewController(state, {wide, "tag", "tag"});
    std::unique_ptr<components::TagsView> view(controller->view());
    const int width = 2 * tagWidth() + 8;
    showAt(*view, width);
    const QLabel* wrapped = controller->tagLabels()[0];
    const QString whole = QString::fromStdString(wide);
    EXPECT_EQ(wrapped->text(), whole);
    EXPECT_EQ(wrapped->accessibleName(), whole);
    EXPECT_TRUE(wrapped->wordWrap());
    EXPECT_EQ(wrapped->width(), width);
    // Every line of the text inside the tag's padding, and the tag as tall as its lines.
    const QSize text = components::WrapLabel::textSize(wrapped->font(), whole, width - 16);
    EXPECT_LE(text.width(), width - 16);
    EXPECT_GT(text.height(), 3 * QFontMetrics(wrapped->font()).height());
    EXPECT_EQ(wrapped->height(), text.height() + 16);
    EXPECT_EQ(wrapped->contentsRect().width(), width - 16);
    // The next line starts under it, and the container holds it all.
    const int below = wrapped->height() + 8;
    EXPECT_EQ(positions(*controller), (Points{{0, 0}, {0, below}, {tagWidth() + 8, below}}));
    EXPECT_EQ(controller->containerHeight(), below + 32.0);
    screentest::saveToGallery(*view, "tags-wrapped");

    // Given room, the tag stands on one line again.
    showAt(*view, 2000);
    EXPECT_FALSE(wrapped->wordWrap());
    EXPECT_EQ(wrapped->text(), whole);
    EXPECT_EQ(wrapped->width(), QFontMetrics(wrapped->font()).size(0, whole).width() + 16);
    EXPECT_EQ(positions(*controller).size(), 3u);
    EXPECT_EQ(controller->containerHeight(), 32.0);
}

TEST_F(TagLabels, UpdateBeforeLayoutStacksThenRearranges)
{
    auto* controller = new TagLabelsViewController(state, {"old"});
    std::unique_ptr<components::TagsView> view(controller->view());
    // Not laid out yet: the container is 0 wide, so every label takes a line.
    view->updateTags({"tag", "tag"});
    EXPECT_EQ(positions(*controller), (Points{{0, 0}, {0, 40}}));
    EXPECT_EQ(controller->containerHeight(), 72.0);

    showAt(*view, 4 * tagWidth());
    EXPECT_EQ(positions(*controller), (Points{{0, 0}, {tagWidth() + 8, 0}}));
    EXPECT_EQ(controller->containerHeight(), 32.0);
}

TEST_F(TagLabels, PaneReplacesTagsThroughTheViewItFinds)
{
    QWidget card;
    auto* layout = new QVBoxLayout(&card);
    auto* controller = new TagLabelsViewController(state, {"one", "two", "three"});
    layout->addWidget(controller->view());
    card.resize(500, 200);
    card.show();
    QApplication::processEvents();

    auto* found = card.findChild<components::TagsView*>();
    ASSERT_NE(found, nullptr);
    found->updateTags({"eins", "zwei"});
    QApplication::processEvents();

    const auto labels = controller->containerView()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    ASSERT_EQ(controller->tagLabels().size(), 2U);
    EXPECT_EQ(controller->tagLabels()[0]->text(), "eins");
    EXPECT_EQ(controller->tagLabels()[1]->text(), "zwei");
    EXPECT_TRUE(controller->tagLabels()[1]->isVisible());
    EXPECT_EQ(controller->tagLabels()[1]->pos().y(), 0);
    EXPECT_EQ(controller->tagsLabels(), (Tags{"eins", "zwei"}));
}

TEST_F(TagLabels, ControllerLivesAsLongAsItsView)
{
    auto* controller = new TagLabelsViewController(state, {"a"});
    QPointer<TagLabelsViewController> guard(controller);
    auto* view = controller->view();
    EXPECT_EQ(controller->view(), view);
    delete view;
    EXPECT_TRUE(guard.isNull());

    // A view whose controller is gone ignores updates.
    auto* other = new TagLabelsViewController(state, {"b"});
    std::unique_ptr<components::TagsView> kept(other->view());
    other->setParent(nullptr);
    delete other;
    kept->updateTags({"c"});
    const auto labels = kept->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "b");

    // A controller whose view was never asked for frees its container.
    delete new TagLabelsViewController(state, {"d"});
}

}  // namespace
}  // namespace vardenix::controllers
