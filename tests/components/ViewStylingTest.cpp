/*
 * Checks the functions that style a plain QWidget: a drop shadow kept as its graphics effect,
 * rounded corners that may clip it with a mask, and an opacity. Each test builds its own widgets,
 * calls a function and reads the outcome back through the widget's effect, its mask or the
 * cornerStyle and alpha getters. Shadow and opacity meet in the last test, since a QWidget holds
 * one graphics effect at a time.
 */
#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "components/Card.h"
#include "utils/ViewStyling.h"

namespace vardenix::utils {
namespace {

TEST(AddDropShadowTest, DefaultsGiveTheCardShadow)
{
    QWidget card;
    addDropShadow(card);
    auto* shadow = qobject_cast<DropShadow*>(card.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_DOUBLE_EQ(shadow->blurRadius(), 5.0);
    EXPECT_EQ(shadow->offset(), QPointF(0, 0));
    // rgb() leaves the alpha out, so the strength is checked apart. Its tolerance admits an alpha
    // rounded to 8 bits: 38 / 255 is about 0.149.
    EXPECT_EQ(shadow->color().rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(shadow->color().alphaF(), 0.15, 0.005);
}

TEST(AddDropShadowTest, GivenValuesReplaceAnEarlierShadow)
{
    QWidget card;
    addDropShadow(card);
    addDropShadow(card, 8.0, 2.0, -3.0, QColor(10, 20, 30, 200));
    auto* shadow = qobject_cast<DropShadow*>(card.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_DOUBLE_EQ(shadow->blurRadius(), 8.0);
    EXPECT_EQ(shadow->offset(), QPointF(2.0, -3.0));
    EXPECT_EQ(shadow->color(), QColor(10, 20, 30, 200));
    // Counting the children shows that the first shadow is gone, not left behind unused.
    EXPECT_EQ(card.findChildren<DropShadow*>().size(), 1);
}

// The shadow is drawn from a pre-rendered tile rather than blurred per
// frame; around cards of every size it must look as Qt's blurred drop
// shadow does, corners, offsets and cards smaller than a tile included.
TEST(AddDropShadowTest, LooksLikeTheBlurredShadowAroundEveryCard)
{
    struct Case {
        const char* name;
        QSize size;
        double corner;
        double blur;
        QPointF offset;
        QColor color;
    };
    QColor pane(Qt::black);
    pane.setAlphaF(0.15f);
    const std::vector<Case> cases{
        {"a GDPR card", {343, 112}, 5, 5, {0, 0}, pane},
        {"a tall card", {120, 600}, 5, 5, {0, 0}, pane},
        {"square corners", {343, 41}, 0, 5, {0, 0}, pane},
        {"smaller than a tile", {14, 9}, 5, 5, {0, 0}, pane},
        {"narrow and tall", {14, 400}, 5, 5, {0, 0}, pane},
        {"wide and flat", {300, 12}, 5, 5, {0, 2}, pane},
        {"offset below right", {200, 90}, 5, 5, {3, 4}, pane},
        {"offset, wide blur, strong colour", {200, 90}, 12, 9, {3, 4}, QColor(40, 0, 90, 200)},
    };
    const auto render = [](const Case& c, bool blurred) {
        QWidget sheet;
        // The card sits 30 pixels in from each edge, enough for the widest shadow here: blur 9
        // plus offset 4 reaches 13 pixels past it.
        sheet.resize(c.size + QSize(60, 60));
        sheet.setAutoFillBackground(true);
        QPalette palette = sheet.palette();
        // The last check of each case relies on this 242: beside the card the expected picture
        // must be darker, or two pictures without a shadow would agree and pass.
        palette.setColor(QPalette::Window, QColor(242, 242, 242));
        sheet.setPalette(palette);
        auto* card = new components::Card(&sheet);
        card->setBackground(Qt::white);
        card->setCornerRadius(c.corner);
        card->setGeometry(QRect(QPoint(30, 30), c.size));
        if (blurred) {
            auto* effect = new QGraphicsDropShadowEffect;
            effect->setBlurRadius(c.blur);
            effect->setOffset(c.offset);
            effect->setColor(c.color);
            card->setGraphicsEffect(effect);
        } else {
            addDropShadow(*card, c.blur, c.offset.x(), c.offset.y(), c.color);
        }
        return sheet.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage expected = render(c, true);
        const QImage drawn = render(c, false);
        // The loops take their bounds from one picture and read both, so unequal sizes must stop
        // the test here.
        ASSERT_EQ(drawn.size(), expected.size());
        // The largest difference in one colour channel, with the first pixel that shows it. The
        // limit grows with the shadow's alpha: the pane colour has 38, which allows 4 + 38 / 12 =
        // 7 levels, and alpha 200 allows 4 + 16 = 20.
        int worst = 0;
        QPoint where;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                const int difference = std::max(
                    {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                if (difference > worst) {
                    worst = difference;
                    where = {x, y};
                }
            }
        }
        // The blur halves the image first: where a card starts on an odd
        // pixel the two differ by a few levels, in step with the shadow's
        // strength.
        EXPECT_LE(worst, 4 + c.color.alpha() / 12) << "at " << where.x() << "," << where.y();
        // There is a shadow to compare: the sheet is darker beside the card.
        EXPECT_LT(qRed(expected.pixel(30 + c.size.width() + 1, 30 + c.size.height() / 2)), 242);
    }
}

TEST(RoundCornersTest, CornerFlagsDecideTheMaskAndTheClipping)
{
    struct Case {
        std::string name;
        bool topLeft, topRight, bottomLeft, bottomRight;
        CornerStyle expected;
    };
    // Only all four flags together do without a clip. With no flag set a clip is still expected,
    // so the mask must be non-empty although no corner is round.
    const std::vector<Case> cases = {
        {"all four: radius only", true, true, true, true, {12, allCorners, false}},
        {"top two", true, true, false, false, {12, TopLeftCorner | TopRightCorner, true}},
        {"none", false, false, false, false, {12, 0, true}},
        {"bottom right", false, false, false, true, {12, BottomRightCorner, true}},
    };
    for (const Case& c : cases) {
        QWidget view;
        view.resize(100, 60);
        EXPECT_EQ(cornerStyle(view), CornerStyle{}) << c.name;
        // The side flags are all set and have no effect.
        roundCorners(view, 12, true, true, true, true, c.topLeft, c.topRight, c.bottomLeft, c.bottomRight);
        EXPECT_EQ(cornerStyle(view), c.expected) << c.name;
        EXPECT_EQ(view.mask().isEmpty(), !c.expected.masksToBounds) << c.name;
    }
}

TEST(RoundCornersTest, AllFourAfterAClipKeepTheEarlierCornersAndClip)
{
    QWidget view;
    view.resize(100, 60);
    roundCorners(view, 10, false, false, false, false, true, true, false, false);
    // After a clip, all four flags change the radius alone, here from 10 to 20. On a fresh view
    // the same flags give allCorners and no clip, so the result depends on earlier calls.
    roundCorners(view, 20, false, false, false, false, true, true, true, true);
    EXPECT_EQ(cornerStyle(view), (CornerStyle{20, TopLeftCorner | TopRightCorner, true}));
}

TEST(RoundCornersTest, TheClipCutsOnlyTheRoundedCornersAndFollowsTheSize)
{
    QWidget view;
    view.resize(100, 60);
    roundCorners(view, 20, false, false, false, false, true, true, false, false);
    const QRegion mask = view.mask();
    // The top left arc has its centre near (20, 20); (1, 1) is about 27 pixels away, beyond the
    // radius of 20, and so cut off.
    EXPECT_FALSE(mask.contains(QPoint(1, 1)));
    EXPECT_FALSE(mask.contains(QPoint(98, 1)));
    EXPECT_TRUE(mask.contains(QPoint(1, 58)));
    EXPECT_TRUE(mask.contains(QPoint(98, 58)));
    EXPECT_TRUE(mask.contains(QPoint(50, 30)));

    // Qt holds back a hidden widget's resize event until it is shown, so the view must be visible
    // first. (150, 110) lies outside the old 100 by 60 area, so finding it in the mask proves a
    // new one.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.resize(200, 120);
    EXPECT_TRUE(view.mask().contains(QPoint(150, 110)));
    EXPECT_TRUE(view.mask().contains(QPoint(1, 118)));
    EXPECT_FALSE(view.mask().contains(QPoint(198, 1)));
}

TEST(ViewAlphaTest, SetsAndReadsTheOpacityWithoutTouchingAShadow)
{
    QWidget header;
    EXPECT_DOUBLE_EQ(alpha(header), 1.0);
    setAlpha(header, 0.45);
    EXPECT_NEAR(alpha(header), 0.45, 1e-9);
    // A value below 0 is clamped to 0.
    setAlpha(header, -2);
    EXPECT_DOUBLE_EQ(alpha(header), 0.0);
    setAlpha(header, 1.0);
    EXPECT_DOUBLE_EQ(alpha(header), 1.0);
    EXPECT_EQ(header.graphicsEffect(), nullptr);

    QWidget card;
    addDropShadow(card);
    // Full opacity left no effect on the header, but here the effect is the shadow, which must
    // survive.
    setAlpha(card, 1.0);
    EXPECT_NE(qobject_cast<DropShadow*>(card.graphicsEffect()), nullptr);
}

}  // namespace
}  // namespace vardenix::utils
