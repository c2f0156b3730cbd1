#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QTabBar>
#include <QWidget>
#include <string>
#include <vector>

class QVariantAnimation;

namespace vardenix::utils {
class ScreenState;
}

namespace vardenix::components {

// The row of tabs under the header of a pane with tabs: a tab bar inset by
// the screen's margins, a full-width separator line 7 points under it and,
// on that line, an underline under the selected tab. With N tabs every tab
// and the underline are (tab bar width) / N wide; the underline's left edge
// is index * width / N from the tab bar's. 29 points high at any width.
//
// Tab titles are drawn in the bold body font; titles too wide for their tabs
// are drawn smaller, all at one size, the largest at which every title fits
// (down to half the font's size); a title that does not fit even then ends
// in an ellipsis.
//
// A person's choice of tab slides the underline there in 0.3 s and emits
// `currentChanged` once; `select` does the same for the program without the
// signal (a pane that jumps to a tab has already decided what to show). A
// resize puts the underline under the selected tab at once.
//
// Styled from the screen state's theme and fonts, which must outlive the
// row. Main thread only.
class TabRow : public QWidget {
    Q_OBJECT

public:
    // The least height of the tabs; a larger font makes them as tall as its lines.
    static constexpr int tabBarHeight = 20;
    static constexpr int lineGap = 7;
    static constexpr int underlineHeight = 2;
    static constexpr int slideMs = 300;
    // A title is drawn at half the font's size at the least.
    static constexpr double minimumTitleScale = 0.5;

    TabRow(const utils::ScreenState& state, const std::vector<std::string>& titles, int current = 0,
           QWidget* parent = nullptr);
    ~TabRow() override;

    QTabBar* tabBar() const { return tabBar_; }
    QWidget* underline() const { return underline_; }
    int count() const { return tabBar_->count(); }
    int currentIndex() const { return tabBar_->currentIndex(); }

    // Re-texts the tabs in order; extra titles are ignored, missing ones
    // leave their tabs as they are.
    void setTitles(const std::vector<std::string>& titles);

    // Selects `index` without emitting `currentChanged`; the underline
    // slides. An index outside the row does nothing.
    void select(int index);

    // Where the underline's left edge is meant to be, relative to the tab
    // bar's: the selected index times the tab width.
    double underlineTarget() const;
    // The underline's current left edge relative to the tab bar's (differs
    // from the target while it slides).
    double underlineLeft() const { return underlineX_; }
    bool isSliding() const;

    // The tabs' height: tabBarHeight, or a line of the tabs' font when taller.
    int tabHeight() const { return tabHeight_; }
    // The titles' font at its design size, and at a scale of it (whole
    // pixels, never below minimumTitleScale).
    QFont titleFont() const { return titleFont_; }
    QFont titleFontAt(double scale) const;
    QSize sizeHint() const override { return {0, tabHeight_ + lineGap + underlineHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A person chose tab `index`.
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUnderlineX(double x);
    void slideToCurrent();
    void fitTitles();

    const utils::ScreenState& state_;
    QFont titleFont_;
    int tabHeight_ = tabBarHeight;
    QTabBar* tabBar_ = nullptr;
    QWidget* separator_ = nullptr;
    QWidget* underline_ = nullptr;
    QVariantAnimation* slide_ = nullptr;
    double underlineX_ = 0.0;
    bool selecting_ = false;
};

}  // namespace vardenix::components
