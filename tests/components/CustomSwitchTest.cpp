#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/CustomSwitch.h"

namespace vardenix::components {
namespace {

TEST(SwitchKindTest, EveryKindHasItsExactTextAndNoOtherTextIsAKind)
{
    const std::vector<std::pair<SwitchKind, std::string>> table = {
        {SwitchKind::Category, "category"},
        {SwitchKind::Service, "service"},
        {SwitchKind::Purpose, "purpose"},
        {SwitchKind::PurposeLegInt, "purpose:legInt"},
        {SwitchKind::Stack, "stack"},
        {SwitchKind::SpecialFeature, "specialFeature"},
        {SwitchKind::Vendor, "vendor"},
        {SwitchKind::VendorLegInt, "vendor:legInt"},
        {SwitchKind::VendorService, "vendorService"},
    };
    for (const auto& [kind, text] : table) {
        EXPECT_EQ(switchKindText(kind), text);
        EXPECT_EQ(switchKindFromText(text), kind) << text;
    }
    for (const std::string text : {"", "Category", "purpose:legint", "vendor ", "legInt", "special_feature"}) {
        EXPECT_EQ(switchKindFromText(text), std::nullopt) << text;
    }
}

// A window with two switches of a pane, wired the way a pane wires them: one
// handler for all, which tells them apart by what they carry.
class CustomSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 100);
        category = new CustomSwitch(&window);
        category->setType(SwitchKind::Category);
        category->setCategorySlug("marketing");
        category->setServiceId("");
        category->setAccessibilityIdentifier("MarketingRadio");
        category->move(10, 10);
        category->resize(category->sizeHint());

        child = new CustomSwitch(&window);
        child->setType(SwitchKind::Service);
        child->setCategorySlug("marketing");
        child->setServiceId("svc-42");
        child->setIsChildren(true);
        child->move(10, 50);
        child->resize(child->sizeHint());

        for (CustomSwitch* each : {category, child}) {
            QObject::connect(each, &CustomSwitch::userToggled, &window, [this](CustomSwitch* source, bool on) {
                seen.push_back({switchKindText(*source->type()), source->categorySlug(), source->serviceId(),
                                source->isChildren(), on, source->isOn()});
            });
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    struct Seen {
        std::string_view kind;
        std::string slug;
        std::string serviceId;
        bool isChildren;
        bool on;
        bool stateWhenHeard;
        bool operator==(const Seen&) const = default;
    };

    QWidget window;
    CustomSwitch* category = nullptr;
    CustomSwitch* child = nullptr;
    std::vector<Seen> seen;
};

TEST_F(CustomSwitchTest, APersonsFlipReachesTheHandlerWithWhatTheSwitchCarries)
{
    auto* found = window.findChild<CustomSwitch*>("MarketingRadio");
    ASSERT_EQ(found, category);
    QTest::mouseClick(found, Qt::LeftButton);
    QTest::mouseClick(child, Qt::LeftButton);
    QTest::mouseClick(child, Qt::LeftButton);

    const std::vector<Seen> expected = {
        {"category", "marketing", "", false, true, true},
        {"service", "marketing", "svc-42", true, true, true},
        {"service", "marketing", "svc-42", true, false, false},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(category->isOn());
    EXPECT_FALSE(child->isOn());
}

TEST_F(CustomSwitchTest, TheSpaceKeyFlipsLikeAClick)
{
    category->setFocus();
    QTest::keyClick(category, Qt::Key_Space);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].on);
    EXPECT_TRUE(category->isOn());
}

TEST_F(CustomSwitchTest, SettingTheStateFromCodeIsNotHeardAsAFlip)
{
    category->setOn(true);
    child->setChecked(true);
    category->setOn(false);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(category->isOn());
    EXPECT_TRUE(child->isOn());
}

TEST_F(CustomSwitchTest, ADisabledSwitchTakesNoFlip)
{
    category->setOn(true);
    category->setEnabled(false);
    QTest::mouseClick(category, Qt::LeftButton);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(category->isOn());
}

TEST_F(CustomSwitchTest, TheIdentifierIsTheObjectNameAndANullOneKeepsIt)
{
    EXPECT_EQ(category->accessibilityIdentifier(), "MarketingRadio");
    // The identifier is for tests and automation; the pane gives the caption
    // a screen reader says.
    EXPECT_TRUE(category->accessibleName().isEmpty());
    category->setAccessibilityIdentifier(QString());
    EXPECT_EQ(category->accessibilityIdentifier(), "MarketingRadio");
    EXPECT_EQ(category->objectName(), "MarketingRadio");
    // A switch that was never given one answers without failing.
    EXPECT_TRUE(child->accessibilityIdentifier().isNull());
}

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Whatever its colours and state, a switch on a white card shows some part
// at the 3:1 contrast a control needs to be made out; an essential
// category's switch (on, disabled, a light grey track) was a pale pill.
TEST(CustomSwitchLookTest, EveryStateStandsOutFromAWhiteCard)
{
    struct Case {
        const char* name;
        QColor onTint;
        bool on;
        bool enabled;
    };
    const QColor offTint(89, 89, 89);
    const Case cases[] = {
        {"essential: light track, on, disabled", QColor(222, 222, 222), true, false},
        {"brand track, on, enabled", QColor(51, 106, 183), true, true},
        {"brand track, on, disabled", QColor(51, 106, 183), true, false},
        {"off, disabled", QColor(222, 222, 222), false, false},
        {"off, enabled", QColor(51, 106, 183), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget card;
        card.setAutoFillBackground(true);
        QPalette palette = card.palette();
        palette.setColor(QPalette::Window, Qt::white);
        card.setPalette(palette);
        auto* sw = new CustomSwitch(&card);
        sw->setOnTintColor(c.onTint);
        sw->setOffTintColor(offTint);
        sw->setThumbTintColor(Qt::white);
        sw->setScale(0.77);
        sw->setOn(c.on);
        sw->setEnabled(c.enabled);
        sw->resize(sw->sizeHint());
        sw->move(4, 4);
        card.resize(sw->width() + 8, sw->height() + 8);
        const QImage picture = card.grab().toImage();
        double best = 1.0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                best = std::max(best, contrast(picture.pixelColor(x, y), Qt::white));
        }
        EXPECT_GE(best, 3.0);
    }
}

// A disabled switch still shows which way it stands: its knob stands out
// from the track beside it (an essential category's knob once stood at
// 1.07:1 against its light grey track, faded, so on and off looked alike).
TEST(CustomSwitchLookTest, ADisabledSwitchsKnobStandsOutFromItsTrack)
{
    struct Case {
        const char* name;
        QColor track;
        QColor knob;
    };
    const Case cases[] = {
        {"essential: light grey track", QColor(214, 214, 214), Qt::white},
        {"near-white track", QColor(250, 250, 250), Qt::white},
        {"brand track", QColor(51, 106, 183), Qt::white},
        {"dark track", QColor(89, 89, 89), Qt::white},
        {"dark knob on a dark track", QColor(40, 40, 40), QColor(20, 20, 20)},
    };
    for (const Case& c : cases) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (on ? ", on" : ", off"));
            CustomSwitch sw;
            sw.setOnTintColor(c.track);
            sw.setOffTintColor(c.track);
            sw.setThumbTintColor(c.knob);
            sw.setScale(0.77);
            sw.setOn(on);
            sw.setEnabled(false);
            sw.resize(sw.sizeHint());
            const QImage picture = sw.grab().toImage();
            const int middle = picture.height() / 2;
            // The knob's centre, and the track a knob's width from it on the free side.
            const int knobX = on ? picture.width() - picture.height() / 2 : picture.height() / 2;
            const int trackX = on ? picture.height() / 2 : picture.width() - picture.height() / 2;
            const QColor knob = picture.pixelColor(knobX, middle);
            const QColor track = picture.pixelColor(trackX, middle);
            EXPECT_GE(contrast(knob, track), CustomSwitch::minimumDisabledKnobContrast)
                << "knob " << knob.name().toStdString() << " track " << track.name().toStdString();
            // The knob is drawn whole, in its own colour.
            EXPECT_EQ(knob.rgb(), c.knob.rgb());
        }
    }
}

// Switches draw each look once and copy it after: a switch differing from
// another in any one thing its look depends on draws its own look, and
// switches alike draw alike.
TEST(CustomSwitchLookTest, EachLookIsDrawnForEverythingItDependsOn)
{
    const auto picture = [](const std::function<void(CustomSwitch&)>& change) {
        CustomSwitch sw;
        sw.setOnTintColor(QColor(51, 106, 183));
        sw.setOffTintColor(QColor(89, 89, 89));
        sw.setThumbTintColor(Qt::white);
        sw.setScale(0.7);
        change(sw);
        sw.resize(sw.sizeHint());
        return sw.grab().toImage();
    };
    const QImage plain = picture([](CustomSwitch&) {});
    EXPECT_EQ(picture([](CustomSwitch&) {}), plain);
    struct Case {
        const char* name;
        std::function<void(CustomSwitch&)> change;
    };
    const Case cases[] = {
        {"on", [](CustomSwitch& sw) { sw.setOn(true); }},
        {"disabled", [](CustomSwitch& sw) { sw.setEnabled(false); }},
        {"off track", [](CustomSwitch& sw) { sw.setOffTintColor(QColor(200, 30, 30)); }},
        {"knob", [](CustomSwitch& sw) { sw.setThumbTintColor(QColor(250, 230, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(picture(c.change), plain);
    }
    // On, the on colour shows.
    const QImage on = picture([](CustomSwitch& sw) { sw.setOn(true); });
    EXPECT_NE(picture([](CustomSwitch& sw) {
                  sw.setOn(true);
                  sw.setOnTintColor(QColor(20, 160, 60));
              }),
              on);
}

TEST(CustomSwitchSizeTest, TheScaleShrinksTheSwitchAndANonPositiveScaleCountsAsOne)
{
    CustomSwitch sw;
    EXPECT_EQ(sw.sizeHint(), QSize(51, 31));
    sw.setScale(0.55);
    EXPECT_EQ(sw.sizeHint(), QSize(28, 17));
    sw.setScale(0);
    EXPECT_EQ(sw.sizeHint(), QSize(51, 31));
}

}  // namespace
}  // namespace vardenix::components
