#pragma once

// A look at a rendered screen as a person sees it. The check walks every
// visible widget of a window and reports what a person would trip over:
//
// - a widget that reaches past the window's left or right edge (only the
//   outermost such widget is named, not each of its children);
// - a label, button, tab or text field whose text does not fit the part of
//   its rectangle that can be seen: a one-line text wider than its widget, a
//   wrapped text taller than its widget, or a widget cut by a parent that is
//   smaller than it (a parent that scrolls does not count: scrolling shows
//   the rest). A text that is elided by design is checked as it is shown
//   (the elided form fits); a label that wraps is checked at its width;
// - two interactive widgets (buttons, switches, text fields, lists, tab
//   rows, and views that take taps) whose visible rectangles overlap, when
//   neither holds the other.
//
// Widgets hidden, fully transparent or of no size are not looked at; popups
// the window owns (the language picker) are, against the window's width.
// The check changes nothing: it lays nothing out and sends no events, so
// the caller lets the screen settle first. Main thread only.

#include <QRect>
#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace vardenix::components {

struct LayoutProblem {
    enum class Kind { PastWindowWidth, TextDoesNotFit, Overlap };
    Kind kind = Kind::PastWindowWidth;
    // The widget's object name; for one without a name its class, then "in"
    // and the nearest named ancestor ("QLabel in serviceCard").
    QString widget;
    // In the window's coordinates.
    QRect rect;
    // Overlap: the other widget and its rectangle.
    QString other;
    QRect otherRect;
    // TextDoesNotFit: the text (cut to 40 characters) and the size it needs.
    QString detail;
};

struct LayoutReport {
    std::vector<LayoutProblem> problems;

    bool ok() const { return problems.empty(); }
    // One line: "layout: ok", or "layout: " followed by each problem, as
    // "<kind> <widget> x,y wxh" (and the other widget for an overlap),
    // separated by "; ".
    std::string line() const;
};

// "past-width", "text-does-not-fit" or "overlap".
const char* layoutProblemKindText(LayoutProblem::Kind kind);
// One problem as the report's line writes it.
std::string describe(const LayoutProblem& problem);

LayoutReport checkLayout(const QWidget& window);

}  // namespace vardenix::components
