#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "utils/ViewStyling.h"

namespace vardenix::utils {
namespace {

TEST(AddDropShadowTest, DefaultsGiveTheCardShadow)
{
    QWidget card;
    addDropShadow(card);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(card.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_DOUBLE_EQ(shadow->blurRadius(), 5.0);
    EXPECT_EQ(shadow->offset(), QPointF(0, 0));
    EXPECT_EQ(shadow->color().rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(shadow->color().alphaF(), 0.15, 0.005);
}

TEST(AddDropShadowTest, GivenValuesReplaceAnEarlierShadow)
{
    QWidget card;
    addDropShadow(card);
    addDropShadow(card, 8.0, 2.0, -3.0, QColor(10, 20, 30, 200));
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(card.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_DOUBLE_EQ(shadow->blurRadius(), 8.0);
    EXPECT_EQ(shadow->offset(), QPointF(2.0, -3.0));
    EXPECT_EQ(shadow->color(), QColor(10, 20, 30, 200));
    EXPECT_EQ(card.findChildren<QGraphicsDropShadowEffect*>().size(), 1);
}

TEST(RoundCornersTest, CornerFlagsDecideTheMaskAndTheClipping)
{
    struct Case {
        std::string name;
        bool topLeft, topRight, bottomLeft, bottomRight;
        CornerStyle expected;
    };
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
    roundCorners(view, 20, false, false, false, false, true, true, true, true);
    EXPECT_EQ(cornerStyle(view), (CornerStyle{20, TopLeftCorner | TopRightCorner, true}));
}

TEST(RoundCornersTest, TheClipCutsOnlyTheRoundedCornersAndFollowsTheSize)
{
    QWidget view;
    view.resize(100, 60);
    roundCorners(view, 20, false, false, false, false, true, true, false, false);
    const QRegion mask = view.mask();
    EXPECT_FALSE(mask.contains(QPoint(1, 1)));
    EXPECT_FALSE(mask.contains(QPoint(98, 1)));
    EXPECT_TRUE(mask.contains(QPoint(1, 58)));
    EXPECT_TRUE(mask.contains(QPoint(98, 58)));
    EXPECT_TRUE(mask.contains(QPoint(50, 30)));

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
    setAlpha(header, -2);
    EXPECT_DOUBLE_EQ(alpha(header), 0.0);
    setAlpha(header, 1.0);
    EXPECT_DOUBLE_EQ(alpha(header), 1.0);
    EXPECT_EQ(header.graphicsEffect(), nullptr);

    QWidget card;
    addDropShadow(card);
    setAlpha(card, 1.0);
    EXPECT_NE(qobject_cast<QGraphicsDropShadowEffect*>(card.graphicsEffect()), nullptr);
}

}  // namespace
}  // namespace vardenix::utils
