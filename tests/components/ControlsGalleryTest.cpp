// Renders the base controls, the collapsing header and the language picker to
// PNG files under <build>/gallery/ for a person to look at. Nothing compares
// pixels: the test only fails when a picture cannot be made or saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>

#include "components/Card.h"
#include "components/CustomButton.h"
#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "components/LinkGestureRecognizer.h"
#include "components/Picker.h"
#include "components/Select.h"
#include "components/ServiceSectionContainer.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/Colors.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::components {
namespace {

const QColor brand = utils::uiColorWithHex("#0045A5");
const QColor brandSecondary = utils::uiColorWithHex("#0045A5", 0.2);
// A colour for text, not a QFont: label() below takes it as its default ink.
const QColor font = utils::uiColorWithHex("#303030");
const QColor fontSecondary = utils::uiColorWithHex("#303030", 0.2);
const QColor fontTertiary = utils::uiColorWithHex("#303030", 0.84);
const QColor background = utils::uiColorWithHex("#FFFFFF");
const QColor backdrop = utils::uiColorWithHex("#0045A5", 0.98);

// HexArgb writes the alpha first, as a style sheet reads it: black at alpha 51 becomes
// "#33000000". The plain name() would drop the alpha and turn the translucent colours opaque.
QString colour(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

// The label belongs to `parent`. Its transparent background overrides the selectorless
// "background" rules that several parents here carry, which would otherwise cascade down and paint
// a box behind the text.
QLabel* label(const QString& text, QWidget* parent, const QColor& textColour = font, bool bold = false)
{
    auto* made = new QLabel(text, parent);
    made->setStyleSheet(
        QString("color: %1; background: transparent; %2").arg(colour(textColour), bold ? "font-weight: bold;" : ""));
    return made;
}

// The on tint is picked from `enabled` once, here: a disabled switch gets the grey font colour in
// place of the brand one. Code that enables or disables the switch later has to set the tint again
// itself.
CustomSwitch* paneSwitch(bool on, bool enabled, double scale, QWidget* parent)
{
    auto* made = new CustomSwitch(parent);
    made->setOnTintColor(enabled ? brandSecondary : fontTertiary);
    made->setOffTintColor(fontSecondary);
    made->setThumbTintColor(Qt::white);
    made->setScale(scale);
    made->setOn(on);
    made->setEnabled(enabled);
    return made;
}

TEST(ControlsGalleryTest, Switches)
{
    QWidget sheet;
    sheet.setStyleSheet(QString("background: %1;").arg(colour(background)));
    auto* grid = new QVBoxLayout(&sheet);
    struct Row {
        const char* caption;
        bool on;
        bool enabled;
    };
    for (const Row row :
         {Row{"off", false, true}, Row{"on", true, true}, Row{"essential (on, disabled)", true, false}}) {
        // The row has no parent until addLayout hands it to the grid, so its widgets are given the
        // sheet as their parent explicitly.
        auto* line = new QHBoxLayout;
        for (const double scale : {1.0, 0.77, 0.55}) line->addWidget(paneSwitch(row.on, row.enabled, scale, &sheet));
        line->addWidget(label(row.caption, &sheet));
        line->addStretch();
        grid->addLayout(line);
    }
    sheet.resize(360, 150);
    screentest::saveToGallery(sheet, "controls-switches");
}

TEST(ControlsGalleryTest, CardsButtonsAndLinks)
{
    QWidget sheet;
    // The backdrop is painted through the palette rather than a style sheet, so that no background
    // rule cascades into the card, buttons and tiles.
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, backdrop);
    sheet.setPalette(palette);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    auto* card = new Card(&sheet);
    // A type selector spells the namespace's "::" as "--". Naming the type keeps the fill and
    // rounding off the card's labels and switch, but the nested header is a Card too and matches
    // as well.
    card->setStyleSheet(
        QString("vardenix--components--Card { background: %1; border-radius: 5px; }").arg(colour(background)));
    // The shadow's corners follow the card's radius, not the style sheet's.
    card->setCornerRadius(5);
    // The defaults give blur radius 5 and no offset, so the shadow spreads evenly around the card
    // and fits in the column's 16 pixel margins. A later setAlpha below 1 on this card would
    // replace it, since a widget holds one graphics effect.
    utils::addDropShadow(*card);
    auto* cardLayout = new QVBoxLayout(card);
    auto* header = new Card(card);
    auto* headerLayout = new QHBoxLayout(header);
    auto* titles = new QVBoxLayout;
    titles->addWidget(label("Marketing", header, font, true));
    titles->addWidget(label("3 services", header, fontSecondary));
    headerLayout->addLayout(titles);
    headerLayout->addStretch();
    headerLayout->addWidget(paneSwitch(true, true, 0.77, header));
    cardLayout->addWidget(header);

    auto* section = new ServiceSectionContainer(card);
    section->setType("Privacy Policy");
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->addWidget(label("Privacy Policy", section, font, true));
    auto* link = label("https://example.com/privacy", section, brand);
    // No pointer is kept because the recognizer is deleted together with its label.
    new LinkGestureRecognizer(link, "https://example.com/privacy");
    sectionLayout->addWidget(link);
    cardLayout->addWidget(section);
    column->addWidget(card);

    auto* buttons = new QHBoxLayout;
    // The fill and ink swap between the two buttons while the border stays in the brand colour.
    // std::tuple deduces const char* for the captions, so texts of different lengths still give
    // one tuple type, which the braced list requires.
    for (const auto& [text, identifier, fill, ink] : {std::tuple{"Deny all", "denyAllButton", background, brand},
                                                      std::tuple{"Accept all", "acceptAllButton", brand, background}}) {
        auto* button = new CustomButton(&sheet);
        button->setText(text);
        button->setAccessibilityIdentifier(identifier);
        button->setStyleSheet(
            QString("background: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 8px;")
                .arg(colour(fill), colour(ink), colour(brand)));
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    auto* rounded = new QHBoxLayout;
    for (const auto& [caption, topLeft, topRight, bottomLeft, bottomRight] :
         {std::tuple{"all four", true, true, true, true}, std::tuple{"top", true, true, false, false},
          std::tuple{"diagonal", true, false, false, true}}) {
        auto* tile = new QLabel(caption, &sheet);
        tile->setAlignment(Qt::AlignCenter);
        tile->setFixedSize(96, 56);
        tile->setStyleSheet(QString("background: %1; color: %2;").arg(colour(brand), colour(background)));
        // The four false values are the side flags, which have no effect. "all four" only sets the
        // radius to 16; the others are also clipped to their flagged corners: "top" is 1 | 2 = 3
        // and "diagonal" is 1 | 8 = 9.
        utils::roundCorners(*tile, 16, false, false, false, false, topLeft, topRight, bottomLeft, bottomRight);
        rounded->addWidget(tile);
    }
    column->addLayout(rounded);
    sheet.resize(360, 330);
    screentest::saveToGallery(sheet, "controls-cards-buttons-corners");
}

TEST(ControlsGalleryTest, LanguagePicker)
{
    QWidget header;
    header.setStyleSheet(QString("background: %1;").arg(colour(background)));
    header.resize(200, 45);
    auto* select = new Select(&header);
    select->setText("EN");
    select->setAlignment(Qt::AlignCenter);
    select->setGeometry(140, 10, 46, 25);
    select->setStyleSheet(QString("background: %1; color: %2; border: 1px solid %3; border-radius: 5px;")
                              .arg(colour(background), colour(font), colour(fontTertiary)));
    screentest::saveToGallery(header, "controls-language-button");

    // The callback ignores the choice, as the picker is only drawn here.
    Picker picker({"DE", "EN", "FR", "IT"}, [](const QString&) {});
    picker.selectRow(1);
    picker.resize(80, 110);
    screentest::saveToGallery(picker, "controls-language-picker");
}

// A miniature screen: a header and a pane whose top follows the collapse.
TEST(ControlsGalleryTest, CollapsingHeader)
{
    for (const auto& [name, scrolled] : {std::pair{"shown", 0}, std::pair{"partly", 60}, std::pair{"hidden", 400}}) {
        // Built anew for each picture, so no collapse carries over to the next. Declared before
        // the screen, it is destroyed after the pane that was constructed with it.
        utils::ScreenState state;
        QWidget screen;
        screen.resize(320, 360);
        screen.setStyleSheet(QString("background: %1;").arg(colour(background)));
        auto* header = new QWidget(&screen);
        header->setGeometry(0, 0, 320, 120);
        auto* headerLayout = new QVBoxLayout(header);
        headerLayout->addWidget(label("Privacy settings", header, font, true));
        headerLayout->addWidget(label("We use services to make this app work.", header, fontSecondary));

        // The pane needs the constraint to be constructed and the constraint's callback needs the
        // pane. The callback captures this pointer by reference, sees it once it is assigned
        // below, and does nothing if called earlier.
        QWidget* paneRef = nullptr;
        // The constant is the gap between the header's bottom and the pane's top. At 20 the top is
        // 120 + 20 = 140 and the height 360 - 140 = 220; at -40 they are 80 and 280, so the pane's
        // bottom stays on the screen's bottom edge.
        auto top = std::make_shared<TopConstraint>(20.0, [&](double constant) {
            if (!paneRef) return;
            const int y = qRound(header->height() + constant);
            paneRef->setGeometry(0, y, screen.width(), screen.height() - y);
        });
        auto* pane = new CustomScrollView(state, header, top, &screen);
        paneRef = pane;
        // The same place the callback computes for the starting constant of 20, set by hand so the
        // pane is laid out before the constraint first changes.
        pane->setGeometry(0, 140, 320, 220);
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Created without a parent because setWidget takes ownership of it.
        auto* content = new QWidget;
        content->setStyleSheet(QString("background: %1;").arg(colour(backdrop)));
        auto* rows = new QVBoxLayout(content);
        for (int i = 1; i <= 12; ++i) rows->addWidget(label(QString("Service %1").arg(i), content));
        pane->setWidget(content);
        // With a constant below 0 the pane overlaps the header, and it has to lie on top to cover
        // it.
        pane->raise();

        // Both heights start at the full 120, meaning nothing is collapsed yet. They are set
        // before scrolling so that the collapse is worked out from the real header height.
        state.setHeaderOriginalHeight(header->height());
        state.setHeaderHeightConstraintConstant(header->height());
        pane->scrollContentTo(scrolled);
        screentest::saveToGallery(screen, QString("controls-collapsing-header-%1").arg(name));
    }
}

}  // namespace
}  // namespace vardenix::components
