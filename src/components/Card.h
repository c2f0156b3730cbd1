#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "models/ServiceSection.h"

namespace vardenix::utils {
class ScreenState;
}
namespace vardenix::models {
struct Theme;
}

namespace vardenix::components {

class LinkGestureRecognizer;
class ServiceSectionContainer;
class TagsView;

// The rounded container of the panes' category, service and vendor cards and
// of their card headers. The pane that makes it styles it: a background,
// drawn with rounded corners of `cornerRadius` (the cards' 5 points), or a
// style sheet, an outline, and the drop shadow through utils::addDropShadow
// (its corners follow `cornerRadius`, not a style sheet's). A card of a list
// takes all of it from styleListCard. A pane recognises a card header by
// this class.
class Card : public QFrame {
    Q_OBJECT

public:
    // The corner radius of every card and card header of the panes.
    static constexpr double defaultCornerRadius = 5.0;
    // The gap between two cards of a list.
    static constexpr int listGap = 15;
    // The least contrast of a list card's outline against the list's
    // background and against the card's own fill: the contrast a person
    // needs to make out where a control (here: a card and the switches in
    // it) begins and ends.
    static constexpr double minimumOutlineContrast = 3.0;

    explicit Card(QWidget* parent = nullptr);

    // Fills the card with `color` inside its rounded corners; an invalid
    // colour (the start) fills nothing. The corners are drawn once per look
    // and copied, the rest filled: a card costs little more to paint than a
    // plain rectangle.
    QColor background() const { return background_; }
    void setBackground(const QColor& color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // A one-point line along the inside of the card's rounded edge; an
    // invalid colour (the start) draws none.
    QColor outline() const { return outline_; }
    void setOutline(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QColor outline_;
    double cornerRadius_ = 0;
};

// The outline of a list card in `theme`: the theme's light line colour
// (fontTertiaryColor) darkened as far as it takes to stand at
// Card::minimumOutlineContrast against both the list's background
// (brandQuaternaryColor) and the card's fill (backgroundColor). The lines
// inside a card stay in the light colour, so the outline, not an inner
// line, reads as the card's edge.
QColor listCardOutline(const models::Theme& theme);

// Gives `card` the look of every card of a list, in both panes: the theme's
// background inside rounded corners of Card::defaultCornerRadius, the
// outline of listCardOutline and the default drop shadow. The list puts
// Card::listGap between its cards.
void styleListCard(Card& card, const models::Theme& theme);

// Lets `part` (a card, or a part of one laid out top down) take the width
// its layout gives it whatever width its content asks for at the least, and
// the height its content needs at that width. A layout measures a part's
// height at no less than the part's least width: a part holding a text that
// does not wrap, wider than the card, would be measured at that width, where
// its wrapped texts take fewer lines, and be given too little height for the
// width it really has.
void fillCardWidth(QWidget& part);

// The one layout of a card header, for every card of both panes: the title
// beside the controls (a switch, then the expand arrow, both at the top), a
// subtitle under the title beside the controls, and a text under all of them
// across the header. The title and the subtitle take the whole width the
// controls leave and wrap in it (between words, a word longer than the line
// inside itself), so a title of several words shows every line and never
// runs under a control. Any part may be null; the margins are the header's.
struct CardHeaderParts {
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QWidget* toggle = nullptr;
    QWidget* arrow = nullptr;
    QLabel* text = nullptr;
    // Between the title's (or subtitle's) bottom and the text's top.
    int textGap = 0;
    // Between the title and the subtitle.
    int subtitleGap = 4;
    QMargins margins{12, 12, 12, 12};
};
void layOutCardHeader(QWidget& header, const CardHeaderParts& parts);

// A card title: a label of `text` that wraps as every card title does.
QLabel* makeCardTitle(std::string_view text, const QFont& font, const QColor& color, QWidget* parent);

// The views of one detail section of an opened service card, the same in the
// GDPR services tab and the TCF vendor cards. Only the views the section's
// shape calls for exist; the others stay null.
struct DetailSectionViews {
    QPointer<ServiceSectionContainer> container;
    QPointer<QLabel> titleLabel;
    QPointer<QLabel> descriptionLabel;
    std::vector<QPointer<QLabel>> valueLabels;
    QPointer<TagsView> tagsView;
    QPointer<QLabel> linkIcon;
    QPointer<QLabel> linkLabel;
};

// Whether a section has something to show under its heading:
//   - a "description" section with a non-empty text or a list;
//   - a "vertical" section with a non-empty list (its entries may be blank);
//   - a "tags" (or any other type's) section whose values are two or more,
//     or one that is not the empty text;
//   - a "url" section whose text is not blank.
// A section that would show its heading with nothing under it (a list
// section holding a text, a blank link) is left out.
bool isDetailSectionShown(const models::ServiceSection& section);
// The section's content as a list of entries: a text gives itself.
std::vector<std::string> detailSectionValues(const models::ServiceSection& section);

// Builds the container of `section` in `parent` (null when the section is not
// shown): its heading, the text under it, then by type the value lines, the
// tags or the link row (icon and address; the address wraps inside the card,
// anywhere for a long one). A tap on the link's icon or address calls
// `onLink` with its recognizer.
DetailSectionViews makeDetailSection(const utils::ScreenState& state, const models::ServiceSection& section,
                                     QWidget* parent, const std::function<void(LinkGestureRecognizer*)>& onLink);
// Re-texts views made by makeDetailSection from `section` (the same key) in
// a new language; a view the new section has no text for keeps its own.
void retextDetailSection(DetailSectionViews& views, const models::ServiceSection& section);

}  // namespace vardenix::components
