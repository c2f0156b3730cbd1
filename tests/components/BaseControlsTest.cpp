#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "components/Card.h"
#include "components/CustomButton.h"
#include "components/LinkGestureRecognizer.h"
#include "components/ServiceSectionContainer.h"

namespace vardenix::components {
namespace {

TEST(CustomButtonTest, KeepsItsIdentifierAgainstANullOneAndIsFoundByIt)
{
    QWidget bar;
    auto* button = new CustomButton(&bar);
    button->setText("Accept all");
    button->setAccessibilityIdentifier("acceptAllButton");
    button->setAccessibilityIdentifier(QString());
    EXPECT_EQ(button->accessibilityIdentifier(), "acceptAllButton");
    EXPECT_EQ(button->objectName(), "acceptAllButton");
    // A screen reader says the caption, not the identifier.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Accept all");

    button->resize(120, 40);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto* found = bar.findChild<CustomButton*>("acceptAllButton");
    ASSERT_EQ(found, button);
    QSignalSpy clicks(found, &QPushButton::clicked);
    QTest::mouseClick(found, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    // An empty identifier is a value like any other.
    button->setAccessibilityIdentifier("");
    EXPECT_TRUE(button->accessibilityIdentifier().isEmpty());
    EXPECT_FALSE(button->accessibilityIdentifier().isNull());
}

// A title wider than the button is drawn on one line, cut at its end with
// an ellipsis (never at both ends); text() keeps the whole caption.
TEST(CustomButtonTest, ATitleTooWideIsCutAtItsEndWithAnEllipsis)
{
    struct Case {
        const char* title;
        int width;
        bool cut;
    };
    const Case cases[] = {
        {"Save", 160, false},
        {"Accept absolutely every single service that this publisher offers", 160, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CustomButton button;
        button.setStyleSheet("QPushButton { border: none; padding: 0px 4px; }");
        button.setText(c.title);
        button.resize(c.width, 40);
        const QString shown = button.shownText();
        EXPECT_EQ(button.text(), c.title);
        EXPECT_LE(QFontMetrics(button.font()).horizontalAdvance(shown), c.width - 8);
        if (c.cut) {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(QString(c.title).startsWith(shown.chopped(1))) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, c.title);
        }
    }
}

TEST(ServiceSectionContainerTest, IsFoundAgainByItsSectionKey)
{
    Card card;
    auto* layout = new QVBoxLayout(&card);
    for (const char* key : {"Service Description", "Processing Company", "Privacy Policy"}) {
        auto* section = new ServiceSectionContainer;
        section->setType(key);
        layout->addWidget(section);
    }
    auto* untyped = new ServiceSectionContainer;
    layout->addWidget(untyped);
    EXPECT_EQ(untyped->type(), std::nullopt);

    std::vector<std::string> keys;
    for (auto* section : card.findChildren<ServiceSectionContainer*>()) {
        if (section->type()) keys.push_back(*section->type());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Service Description", "Processing Company", "Privacy Policy"}));
}

// A link label inside a card header that expands on its own clicks: a tap on
// the link opens the link and does not expand the card.
class LinkGestureRecognizerTest : public ::testing::Test {
protected:
    class Header : public QWidget {
    public:
        int presses = 0;

    protected:
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };

    void SetUp() override
    {
        header.resize(300, 60);
        label = new QLabel("privacy policy", &header);
        label->setGeometry(10, 10, 150, 20);
        recognizer = new LinkGestureRecognizer(label, "https://example.com/privacy");
        QObject::connect(recognizer, &LinkGestureRecognizer::tapped, &header,
                         [this](LinkGestureRecognizer* fired) { opened.push_back(fired->link()); });
        header.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    }

    Header header;
    QLabel* label = nullptr;
    LinkGestureRecognizer* recognizer = nullptr;
    std::vector<std::string> opened;
};

TEST_F(LinkGestureRecognizerTest, ATapOpensTheCurrentLinkAndStaysWithTheLink)
{
    QTest::mouseClick(label, Qt::LeftButton);
    recognizer->setLink("https://example.com/datenschutz");
    QTest::mouseClick(label, Qt::LeftButton);

    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/privacy", "https://example.com/datenschutz"}));
    EXPECT_EQ(header.presses, 0);
    EXPECT_EQ(LinkGestureRecognizer::firstOf(label), recognizer);
    EXPECT_EQ(LinkGestureRecognizer::firstOf(&header), nullptr);
}

TEST_F(LinkGestureRecognizerTest, OnlyALeftPressAndReleaseInsideTheViewIsATap)
{
    QTest::mouseClick(label, Qt::RightButton);
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(400, 5));
    // A release without its press (the press went elsewhere).
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(opened.empty());
}

TEST_F(LinkGestureRecognizerTest, GoesWithItsView)
{
    QPointer<LinkGestureRecognizer> watched = recognizer;
    delete label;
    EXPECT_TRUE(watched.isNull());
}

}  // namespace
}  // namespace vardenix::components
