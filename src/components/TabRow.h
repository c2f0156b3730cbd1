#pragma once

#include <QColor>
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

// The tab bar of a TabRow. Its tabs share its width evenly, whatever their
// titles, and are all `tabHeight` high. Each title is drawn whole into its
// title rectangle, centred, on as many lines as it needs, broken between
// words as a WrapLabel breaks them (a word wider than the line inside
// itself), never cut with an ellipsis: the owner makes the tabs as tall as
// the tallest title. The selected title is drawn in the selected colour, the
// others in the palette's text colour on the palette's window colour.
class WrappingTabBar : public QTabBar {
    Q_OBJECT

public:
    // The room a title keeps from each side of its tab.
    static constexpr int titleInset = 2;
    // The size `title` takes in `font` laid into a rectangle `width` wide.
    static QSize titleSize(const QFont& font, const QString& title, int width);

    WrappingTabBar(int tabHeight, QWidget* parent);

    void setTabHeight(int height);
    void setSelectedColor(const QColor& color);
    // Where tab `index`'s title is drawn, in the bar's coordinates.
    QRect titleRect(int index) const;
    // The height the titles need, laid with `font` into tabs of a bar `width` wide.
    int titlesHeight(const QFont& font, int width) const;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    int tabWidth(int barWidth) const;

    int tabHeight_;
    QColor selectedColor_;
};

class TabRow : public QWidget {
    Q_OBJECT

public:
    // The least height of the tabs; a larger font or a title of more lines
    // makes them as tall as their titles.
    static constexpr int tabBarHeight = 20;
    static constexpr int lineGap = 7;
    static constexpr int underlineHeight = 2;
    static constexpr int slideMs = 300;
    // No title is drawn smaller, however long its words.
    static constexpr int minimumTitlePixels = 11;

    TabRow(const utils::ScreenState& state, const std::vector<std::string>& titles, int current = 0,
           QWidget* parent = nullptr);
    ~TabRow() override;

    WrappingTabBar* tabBar() const { return tabBar_; }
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

    // The tabs' height: tabBarHeight, or the tallest title's lines when taller.
    int tabHeight() const { return tabHeight_; }
    // The titles' font at its design size, and at a scale of it (whole
    // pixels, never below minimumTitlePixels).
    QFont titleFont() const { return titleFont_; }
    QFont titleFontAt(double scale) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {0, heightForWidth(width())}; }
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
    // The tab bar's width in a row `width` wide, inside the screen's margins.
    int barWidth(int width) const;
    double minimumTitleScale() const;
    QFont fittingFont(int barWidth) const;

    const utils::ScreenState& state_;
    QFont titleFont_;
    int tabHeight_ = tabBarHeight;
    WrappingTabBar* tabBar_ = nullptr;
    QWidget* separator_ = nullptr;
    QWidget* underline_ = nullptr;
    QVariantAnimation* slide_ = nullptr;
    double underlineX_ = 0.0;
    bool selecting_ = false;
};

}  // namespace vardenix::components
