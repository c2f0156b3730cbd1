#pragma once

// A look at a rendered screen as a person sees it. The check walks every
// visible widget of a window and reports what a person would trip over:
//
// - past-edge: a widget that reaches past an edge of the window (left,
//   right, top or bottom) where no scroll area holds it, or one inside a
//   scroll area that runs past the side of its viewport, which does not
//   scroll sideways. Only the outermost such widget is named, not each of
//   its children; a widget wholly outside the window counts too (a bar
//   moved below the screen is a bar a person cannot reach).
// - clipped: any other widget (an arrow, an icon, a tag's frame, a row) that
//   a view around it cuts, short of a scroll area's viewport (scrolling shows
//   the rest); only the outermost such widget is named.
// - text-does-not-fit: a label, button, tab, list row or text field whose
//   text does not fit the part of its rectangle that can be seen: a one-line
//   text wider than its widget, a wrapped text taller than its widget, or a
//   widget cut by a parent that is smaller than it (a parent that scrolls
//   does not count: scrolling shows the rest), or a text shown at no size.
//   A label that wraps is checked at its width.
// - text-cut: a text shown cut: an ellipsis that a widget drew or was given
//   anywhere in a text that is not the text it was asked to show, whatever
//   room is left beside it (a one-line title, a button title, a tab, a list
//   row, a label given a text cut at its end, in its middle or at its start,
//   at its width or an older, narrower one); a label shows its own text
//   whole when its accessible name is that very text ("Read more\u2026"),
//   and a paragraph of several lines may pause inside a sentence ("We
//   keep\u2026 some"). Also an ordinary word (no wider than half the window)
//   broken inside by a label that breaks long words.
// - text-too-small: a text drawn under 10 px.
// - low-contrast: a text under 3:1 against the colour painted behind it
//   (its own background, else its parents', translucent ones blended).
// - overlap: a text over an interactive widget (button, switch, text field,
//   list, tab row, a view that takes taps) or over another text, two
//   interactive widgets over each other, when neither holds the other, and
//   an opaque view painted over a text, a control or an icon (a card over
//   the card before it). What counts is what can be seen, in stacking
//   order; an opaque view hides what is under it only by design: a popup
//   the window opened, or a pane sliding over a header that fades out
//   under it.
// - hidden-control: a control a person needs (a decision button, a switch,
//   a link, a tab row, a text field), shown, that cannot be seen: it has no
//   size, it or a view around it is not painted (fully transparent), or
//   views around it that do not scroll cut it away whole. A header that a
//   scrolling pane has collapsed is no fault: scrolling back brings it.
// - no-scroll-cue: a scroll area whose content goes on below its view while
//   nothing says so: no scroll bar (nor a list's slim cue), and its view's
//   foot cuts nothing drawn (a card half in sight would). What lies above,
//   the person scrolled past. And in a scroll area meant to end on whole
//   lines (markWholeLines), a line of text its view cuts at rest is
//   text-does-not-fit.
// - a column of text read from its top (markWholeLines: a first layer's
//   title and description), looked at from its top while no pane has
//   collapsed it: fewer than two lines of its longest text in sight (all
//   of a shorter one) is text-does-not-fit, and a link of a links row in it
//   out of sight is hidden-control: the first layer shows its description
//   and every link at rest. A column inside a view marked short of room
//   (markShortOfRoomAtRest) scrolls whole from its title instead, and is
//   held to the rest of these rules only.
//
// Every scroll area is looked at in each of its scroll positions, a
// viewport's height apart, so what lies below the fold is checked too; the
// check moves the scrolled content for that and puts it back, without a
// scroll signal (a collapsing header does not move). Apart from the
// controls a person needs, widgets hidden, fully transparent or of no size
// are not looked at. A view drawn at part opacity shows its text pale,
// unless that opacity is changing (a fade running, a header collapsing);
// popups the window owns (the
// language picker) are, against the window's rectangle. The check lays
// nothing out and sends no events, so the caller lets the screen settle
// first. Main thread only.

#include <QRect>
#include <QString>
#include <string>
#include <vector>

class QAbstractScrollArea;
class QWidget;

namespace vardenix::components {

struct LayoutProblem {
    enum class Kind {
        PastWindowEdge,
        Clipped,
        TextDoesNotFit,
        TextCut,
        TextTooSmall,
        LowContrast,
        Overlap,
        HiddenControl,
        NoScrollCue
    };
    Kind kind = Kind::PastWindowEdge;
    // The widget's object name; for one without a name its class, then "in"
    // and the nearest named ancestor ("QLabel in serviceCard").
    QString widget;
    // In the window's coordinates (at the scroll position where it was seen).
    QRect rect;
    // Overlap: the other widget and its rectangle.
    QString other;
    QRect otherRect;
    // Text problems: the text (cut to 40 characters) and what it needs;
    // past-edge: the edges.
    QString detail;
};

struct LayoutReport {
    std::vector<LayoutProblem> problems;

    bool ok() const { return problems.empty(); }
    // One line: "layout: ok", or "layout: " followed by each problem, as
    // "<kind> <widget> x,y wxh" (and the other widget for an overlap),
    // separated by "; ".
    std::string line() const;
    // One short line: "layout: ok", or the number of problems and the first
    // one found ("layout: 3 problems, first: clipped ...").
    std::string summary() const;
};

// "past-edge", "clipped", "text-does-not-fit", "text-cut", "text-too-small",
// "low-contrast", "overlap", "hidden-control" or "no-scroll-cue".
const char* layoutProblemKindText(LayoutProblem::Kind kind);
// One problem as the report's line writes it.
std::string describe(const LayoutProblem& problem);

LayoutReport checkLayout(const QWidget& window);

// Marks `area` as a view that, at rest, ends on whole lines of text (a
// scrolling column of text read from its top): the check reports a line it
// cuts, and a column that at its top shows too little of its text or a link
// out of sight.
void markWholeLines(QAbstractScrollArea& area);

// Marks `view` (a header) as one the screen cannot give the height that
// shows its column's start and links at rest while the pane under it stays
// in sight, whatever the layout: the texts need more than the window has.
// Its column then scrolls whole from its title. `false` clears the mark.
void markShortOfRoomAtRest(QWidget& view, bool shortOfRoom);

}  // namespace vardenix::components
