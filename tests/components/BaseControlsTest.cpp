#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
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

// A title wider than the button is never cut: it wraps onto further lines
// (between words, inside a word longer than a line), and the button says how
// tall it must be for them; text() keeps the caption as given.
TEST(CustomButtonTest, ATitleTooWideWrapsWholeAndAsksForTheHeightOfItsLines)
{
    struct Case {
        const char* title;
        int width;
        int lines;
    };
    const Case cases[] = {
        {"Save", 160, 1},
        {"Save & close", 160, 1},
        {"Accept absolutely every single service that this publisher offers", 160, 3},
        {"Datenschutzeinstellungsverwaltungsbestaetigungsdialog", 160, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CustomButton button;
        button.setStyleSheet("QPushButton { border: none; padding: 0px 4px; }");
        QFont font("DejaVu Sans");
        font.setPixelSize(14);
        button.setTitleFont(font);
        button.setText(c.title);
        button.resize(c.width, 40);
        const QStringList lines = button.titleLines();
        EXPECT_EQ(button.text(), c.title);
        EXPECT_GE(lines.size(), c.lines);
        if (c.lines == 1) {
            EXPECT_EQ(lines.size(), 1);
        }
        EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(c.title).remove(QLatin1Char(' ')));
        for (const QString& line : lines) {
            EXPECT_LE(QFontMetrics(button.font()).horizontalAdvance(line), c.width - 8) << line.toStdString();
        }
        EXPECT_EQ(button.shownText(), lines.join(QLatin1Char('\n')));
        const int needed = button.heightFor(40);
        EXPECT_GE(needed, button.titleHeight() + 8);
        if (lines.size() >= 3) {
            EXPECT_GT(needed, 40);
        }
    }

    // Never drawn under 11 pixels, whatever scale is asked for.
    CustomButton button;
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    button.setTitleFont(font);
    button.setTitleScale(0.5);
    EXPECT_EQ(button.font().pixelSize(), CustomButton::minimumTitlePixels);
    font.setPixelSize(10);
    button.setTitleFont(font);
    EXPECT_EQ(button.minimumTitleScale(), 1.0);
    EXPECT_EQ(button.font().pixelSize(), 10);
}

// "und/oder" and "and/or" are words: a title or label that wraps moves
// them to the next line whole rather than leave "und/" at a line's end
// (a German TCF title once read "... und/" over "oder ..." at a large base
// size, though the word fitted the next line); a word of letters and
// solidi longer than a line still breaks, inside the line. The buttons wrap
// their titles as the labels and the tab row do.
TEST(CustomButtonTest, AWordJoinedByASolidusMovesToTheNextLineWhole)
{
    const QString titles[] = {QStringLiteral("Informationen auf einem Ger\u00e4t speichern und/oder abrufen"),
                              QStringLiteral("Store and/or access information on a device"),
                              QStringLiteral("consent/preferences/advertising/measurement/personalisation")};
    for (const QString& title : titles) {
        for (int width = 150; width <= 343; width += 3) {
            SCOPED_TRACE(title.toStdString() + " at " + std::to_string(width));
            CustomButton button;
            button.setStyleSheet("QPushButton { border: none; padding: 0px 4px; }");
            QFont font("DejaVu Sans");
            font.setPixelSize(22);
            button.setTitleFont(font);
            button.setText(title);
            button.resize(width, 40);
            const QStringList lines = button.titleLines();
            const QFontMetrics metrics(button.font());
            const int room = button.titleRoom().width();
            EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(title).remove(QLatin1Char(' ')));
            for (int line = 0; line + 1 < lines.size(); ++line) {
                EXPECT_LE(metrics.horizontalAdvance(lines[line]), room) << lines[line].toStdString();
                if (!lines[line].endsWith(QLatin1Char('/'))) continue;
                // Only a word wider than the line may break after its solidus.
                const QString word =
                    lines[line].section(QLatin1Char(' '), -1) + lines[line + 1].section(QLatin1Char(' '), 0, 0);
                EXPECT_GT(metrics.horizontalAdvance(word), room)
                    << lines[line].toStdString() << " | " << lines[line + 1].toStdString();
            }
        }
    }
}

// A caption's '&' is a character like any other: drawn, not taken for a
// keyboard mnemonic (which would halve "&&&&&&&&" and drop a lone one).
TEST(CustomButtonTest, AnAmpersandOfTheCaptionIsDrawn)
{
    CustomButton button;
    button.setStyleSheet("QPushButton { border: none; background: white; color: black; padding: 0px 4px; }");
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    button.setTitleFont(font);
    const QString caption = QStringLiteral("&&&&&&&&");
    button.setText(caption);
    button.resize(300, 40);
    const QImage picture = button.grab().toImage();
    int left = picture.width();
    int right = -1;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qGray(picture.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, left);
    EXPECT_GT(right - left + 1, QFontMetrics(button.font()).horizontalAdvance(caption) * 3 / 4);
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
