#pragma once

#include <QFont>
#include <QLayout>
#include <QRect>
#include <QString>
#include <vector>

class QLabel;

namespace vardenix::containers {

// The switches of a TCF card's switch row, each with its caption beside it.
// The pairs sit side by side on one line while every caption gets at least
// the width of its longest word; when they cannot, each pair takes a line of
// its own, so a caption never breaks inside a word that fits the row. A
// caption that wraps is centred against its switch on its line.
//
// Items come in pairs through addPair (a switch, then its caption); a hidden
// item takes no room. Main thread only.
class SwitchPairsLayout : public QLayout {
public:
    // The room between a switch and its caption and between two pairs on
    // one line.
    static constexpr int gap = 4;
    // The room between two lines of pairs.
    static constexpr int lineGap = 8;

    explicit SwitchPairsLayout(QWidget* parent = nullptr);
    ~SwitchPairsLayout() override;

    void addPair(QWidget* toggle, QLabel* caption);
    // Whether the pairs take one line each at `width` (false with one pair).
    bool stacksAt(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Pair {
        QLayoutItem* toggle = nullptr;
        QLayoutItem* caption = nullptr;
    };
    struct Placed {
        QLayoutItem* item;
        QRect rect;
    };
    // The shown pairs, in order.
    std::vector<Pair> pairs() const;
    // The room a pair takes: its switch and gap, with the caption at the
    // width of its longest word (`least`) or of its one line (`preferred`).
    int least(const Pair& pair) const;
    int preferred(const Pair& pair) const;
    // The width of a caption's longest word, remembered for its text and
    // font: a table of cards asks every row's height again and again.
    int captionLeast(const QLayoutItem* caption) const;
    // Lays the pairs out in `rect` (of any height); answers the height
    // they take and, when `placed` is given, where each item goes.
    int arrange(const QRect& rect, std::vector<Placed>* placed) const;

    std::vector<QLayoutItem*> items_;
    struct Measured {
        const QLayoutItem* caption;
        QString text;
        QFont font;
        int width;
    };
    mutable std::vector<Measured> measured_;
};

}  // namespace vardenix::containers
