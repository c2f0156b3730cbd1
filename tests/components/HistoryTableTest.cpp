/*
 * Checks the consent history from the text of a row to the layout of a whole card. Entries go into
 * a HistoryTable, which builds a cell for each and fills its decision, type and date labels; the
 * type texts come from the labels in the ScreenState's settings, the decision texts from the
 * caller. HistoryView puts column titles and a show-more toggle around such a table, and its tests
 * measure real label rectangles at several widths and font sizes. The state needs its settings,
 * theme and fonts before a table is built from it. The last test covers the tap object that ties a
 * label to its table.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "components/HistoryTable.h"
#include "components/HistoryView.h"
#include "components/LayoutCheck.h"
#include "models/Theme.h"
#include "services/settings/Labels.h"
#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::components {
namespace {

using screentest::historyEntry;
using services::dataFacade::CONSENT_TYPE;
using services::dataFacade::ConsentHistory;
using services::settings::GeneralLabels;
using services::settings::TCFUISettings;
using services::settings::UISettings;

// The exact ring colours expected for a consent that was given and, below, for one that was
// refused.
const QColor green(23, 133, 94);
const QColor red(221, 46, 68);

// Puts the prefix on the two consent type texts, so that a row's text tells which settings it was
// read from, such as "gdpr implicit" against "non-tcf implicit".
GeneralLabels generalLabels(const std::string& language)
{
    return GeneralLabels::make("", "", "", "Controller ID", "", "", "", language + " explicit", language + " implicit",
                               "Processor ID", "", "");
}

// The colours and fonts a screen computes for the default brand colour.
void addThemes(utils::ScreenState& state)
{
    // The theme is computed on a separate state, so the caller's own settings stay as they are,
    // including having none at all.
    utils::ScreenState scratch;
    UISettings placeholder;
    placeholder.customization.color.primary = "#0045A5";
    scratch.setLocalizedSettings(placeholder);
    state.setTheme(models::computeTheme(scratch));
    const QFont body("DejaVu Sans", 14);
    state.setFontTheme({body, body, body, body, body, body, body, body});
}

// A bare card holding a history view in a column, as a service card holds
// it, with the labels `general`.
struct HistoryCard {
    // The column is built on the card, so `card` has to be declared before it. The zero margins
    // give the history the card's full width, which makes a test's card width the table's width
    // too. The tests declare this holder before the view, so that the card and labels outlive it.
    explicit HistoryCard(const GeneralLabels& general) : column(new QVBoxLayout(&card))
    {
        column->setContentsMargins(0, 0, 0, 0);
        labels.general = general;
    }
    QWidget card;
    QVBoxLayout* column;
    services::settings::Labels labels;
};

// A screen whose labels are `general`, with every font `pixels` pixels high
// (the bold ones bold).
utils::ScreenState stateAt(const GeneralLabels& general, int pixels)
{
    UISettings settings;
    settings.labels.general = general;
    utils::ScreenState state;
    state.setLocalizedSettings(settings);
    addThemes(state);
    QFont regular("DejaVu Sans");
    regular.setPixelSize(pixels);
    // Comes after addThemes, which sets a 14-point font theme of its own and would otherwise
    // replace these fonts.
    screentest::setFonts(state, regular);
    return state;
}

utils::ScreenState gdprState()
{
    UISettings settings;
    settings.labels.general = generalLabels("gdpr");
    utils::ScreenState state;
    state.setLocalizedSettings(settings);
    addThemes(state);
    return state;
}

// A missing label gives a text that no row expects, so the comparison fails readably instead of
// dereferencing null.
std::string text(const QLabel* label)
{
    return label ? label->text().toStdString() : "<no label>";
}

// The colour at the middle of the ring's top edge, as drawn.
QColor ringColour(HistoryCellContainer& container)
{
    const QImage picture = container.decisionRing()->grab().toImage();
    // The tests compare this pixel for equality, so it must be one the ring covers fully. For a
    // ring 12 wide it is the pixel at (6, 1).
    return picture.pixelColor(picture.width() / 2, 1);
}

// Lays the table out at `width` as a shown widget, at the height it asks
// for at that width, as the layout of a pane does.
void show(QWidget& widget, int width)
{
    // A widget whose height does not depend on its width has no height for width to ask for, so
    // its size hint is used instead.
    widget.resize(width, widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    QApplication::processEvents();
}

TEST(HistoryTable, RowsShowDecisionTypeAndUtcDate)
{
    const auto state = gdprState();
    struct Row {
        ConsentHistory entry;
        QColor ring;
        const char* decision;
        const char* type;
        const char* date;
    };
    // Dates are rounded down to the minute in UTC. 59.999 stays in minute 0, where rounding up
    // would show 00:01, and -0.5 falls in the last minute of 1969, where cutting towards zero
    // would show 1970. A date that is not a number leaves its label empty, but the row is still
    // built.
    const std::vector<Row> rows{
        {historyEntry(true, CONSENT_TYPE::EXPLICIT, 0), green, "Yes", "gdpr explicit", "01.01.1970, 00:00"},
        {historyEntry(false, CONSENT_TYPE::IMPLICIT, 1700000000.0), red, "No", "gdpr implicit", "14.11.2023, 22:13"},
        // A fraction of a second shows the minute it falls in; a type of none reads as explicit.
        {historyEntry(true, CONSENT_TYPE::NONE_TYPE, 59.999), green, "Yes", "gdpr explicit", "01.01.1970, 00:00"},
        {historyEntry(false, CONSENT_TYPE::EXPLICIT, -0.5), red, "No", "gdpr explicit", "31.12.1969, 23:59"},
        {historyEntry(false, CONSENT_TYPE::EXPLICIT, std::numeric_limits<double>::quiet_NaN()), red, "No",
         "gdpr explicit", ""},
    };
    // Filled in the order of `rows`, so that row i of the table can be checked against rows[i].
    HistoryTable::Entries entries;
    for (const auto& row : rows) {
        entries.push_back(row.entry);
    }
    HistoryTable table(state, entries, "Yes", "No");
    show(table, 600);

    ASSERT_EQ(table.numberOfRows(), static_cast<int>(rows.size()));
    ASSERT_EQ(table.cellsList().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        auto* container = table.containerForRow(static_cast<int>(i));
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->status(), rows[i].entry.status);
        EXPECT_EQ(text(container->decisionLabel()), rows[i].decision);
        EXPECT_EQ(text(container->typeLabel()), rows[i].type);
        EXPECT_EQ(text(container->dateLabel()), rows[i].date);
        EXPECT_EQ(ringColour(*container), rows[i].ring);
        EXPECT_EQ(container->palette().color(QPalette::Window), state.theme().backgroundColor);
        EXPECT_EQ(container->decisionLabel()->palette().color(QPalette::WindowText), state.theme().fontColor);
        EXPECT_EQ(container->dateLabel()->font(), state.fontTheme().regularBody);
    }
}

// With TCF settings the type texts come from the non-TCF labels. A state without settings gives
// empty type texts, but the rows and their labels still exist.
TEST(HistoryTable, TypeColumnFollowsTheSettingsKind)
{
    TCFUISettings tcf;
    tcf.labels.nonTCFLabels.general = generalLabels("non-tcf");
    utils::ScreenState tcfState;
    tcfState.setLocalizedSettings(tcf);
    addThemes(tcfState);
    utils::ScreenState bare;
    addThemes(bare);

    const HistoryTable::Entries entries{historyEntry(true, CONSENT_TYPE::IMPLICIT, 0),
                                        historyEntry(true, CONSENT_TYPE::EXPLICIT, 0)};
    HistoryTable tcfTable(tcfState, entries, "Yes", "No");
    EXPECT_EQ(text(tcfTable.containerForRow(0)->typeLabel()), "non-tcf implicit");
    EXPECT_EQ(text(tcfTable.containerForRow(1)->typeLabel()), "non-tcf explicit");

    HistoryTable bareTable(bare, entries, "Yes", "No");
    EXPECT_EQ(text(bareTable.containerForRow(0)->typeLabel()), "");
    EXPECT_EQ(text(bareTable.containerForRow(1)->typeLabel()), "");
}

TEST(HistoryTable, DatesIgnoreTheHostTimeZone)
{
    const char* previous = std::getenv("TZ");
    // Copied because changing the environment may invalidate the pointer from getenv. The optional
    // also keeps an unset variable apart from an empty one, so the right one is restored.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    // POSIX counts offsets westwards, so -14 lies ahead of UTC. A date built from local time would
    // show 14:00 for second 0 instead of 00:00.
    setenv("TZ", "XXX-14", 1);  // UTC+14: the local date is already the 2nd of January
    tzset();
    const auto state = gdprState();
    HistoryTable table(state, {historyEntry(true, CONSENT_TYPE::EXPLICIT, 0)}, "Yes", "No");
    // Read while the changed zone is in force but compared after the old one is back, so the rest
    // of the run keeps its own zone.
    const auto shown = text(table.containerForRow(0)->dateLabel());
    if (saved) {
        setenv("TZ", saved->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_EQ(shown, "01.01.1970, 00:00");
}

TEST(HistoryTable, CellsAreBuiltOnceAndServedAsTheyAre)
{
    const auto state = gdprState();
    HistoryTable empty(state, {}, "Yes", "No");
    EXPECT_EQ(empty.numberOfRows(), 0);
    EXPECT_TRUE(empty.cellsList().empty());
    // A row outside the table gives null, here as for rows 3 and -1 below.
    EXPECT_EQ(empty.cellForRow(0), nullptr);

    HistoryTable table(state,
                       {historyEntry(true, CONSENT_TYPE::EXPLICIT, 0), historyEntry(false, CONSENT_TYPE::EXPLICIT, 60),
                        historyEntry(true, CONSENT_TYPE::EXPLICIT, 120)},
                       "Yes", "No");
    for (int row = 0; row < 3; ++row) {
        auto* cell = table.cellsList()[static_cast<std::size_t>(row)];
        // The margins are spoiled on purpose: cellForRow has to hand back the same cell with its
        // margins at zero again. Asking twice shows that no second cell is made.
        cell->setContentsMargins(4, 4, 4, 4);
        EXPECT_EQ(table.cellForRow(row), cell);
        EXPECT_EQ(table.cellForRow(row), cell);
        EXPECT_EQ(cell->contentsMargins(), QMargins());
        EXPECT_EQ(cell->parentWidget(), &table);
        EXPECT_EQ(cell->height(), HistoryTable::defaultRowHeight);
    }
    EXPECT_EQ(text(table.containerForRow(2)->dateLabel()), "01.01.1970, 00:02");
    EXPECT_EQ(table.cellForRow(3), nullptr);
    EXPECT_EQ(table.cellForRow(-1), nullptr);

    // The panes re-text rows by the fixed child order as well.
    auto* container = table.containerForRow(1);
    // The decision label is child 1, after the ring, while the other two columns have their label
    // as child 0. A child added ahead of a label would shift these positions, and a layout object
    // would count as a child too.
    EXPECT_EQ(container->column(0)->children().size(), 2);
    EXPECT_EQ(container->column(0)->children().at(1), container->decisionLabel());
    EXPECT_EQ(container->column(1)->children().at(0), container->typeLabel());
    EXPECT_EQ(container->column(2)->children().at(0), container->dateLabel());
}

TEST(HistoryTable, ColumnsSplitTheRowAndPlaceTheirContents)
{
    const auto state = gdprState();
    HistoryTable table(state, {historyEntry(true, CONSENT_TYPE::EXPLICIT, 0)}, "Yes", "No");
    show(table, 1000);
    auto* container = table.containerForRow(0);
    EXPECT_EQ(container->geometry(), QRect(0, 0, 1000, 57));
    // The three columns share the row without gaps: 324 + 330 + 346 = 1000, so the second starts
    // at 324 and the third at 654.
    EXPECT_EQ(container->column(0)->geometry(), QRect(0, 0, 324, 57));
    EXPECT_EQ(container->column(1)->geometry(), QRect(324, 0, 330, 57));
    EXPECT_EQ(container->column(2)->geometry(), QRect(654, 0, 346, 57));
    // The ring ends at 12 + 12 = 24 and the decision text starts at 32, which leaves 8 between
    // them and 324 - 32 = 292 for the text.
    EXPECT_EQ(container->decisionRing()->geometry(), QRect(12, 14, 12, 12));
    EXPECT_EQ(container->decisionLabel()->geometry().topLeft(), QPoint(32, 12));
    EXPECT_EQ(container->decisionLabel()->width(), 324 - 32);
    EXPECT_EQ(container->typeLabel()->geometry().topLeft(), QPoint(0, 12));
    EXPECT_EQ(container->typeLabel()->width(), 330);
    // The last column keeps 30 points free beside the date, so the label gets 316 of its 346.
    EXPECT_EQ(container->dateLabel()->width(), 346 - 30);

    // A row too narrow for the words side by side stands each part on a
    // line of its own, where the decision's text starts; a label never gets
    // a negative width.
    show(table, 60);
    EXPECT_EQ(container->decisionLabel()->width(), 60 - 32);
    EXPECT_EQ(container->column(1)->x(), 32);
    EXPECT_GT(container->column(1)->y(), container->decisionLabel()->geometry().bottom());
    // The type label's rectangle is relative to its column, so the column's own position is added
    // to find where the label ends in the row.
    EXPECT_GT(container->column(2)->y(), container->column(1)->y() + container->typeLabel()->geometry().bottom());
    EXPECT_EQ(container->dateLabel()->width(), container->column(2)->width());
}

// What a history at some width shows in some language: every label of the
// rows and of the column titles at least as wide as its longest word, and no
// two labels over each other.
TEST(HistoryTable, NoWordIsSplitOrOverlappedInAnyLanguage)
{
    struct Labels {
        const char* name;
        const char* decision;
        const char* consentType;
        const char* date;
        const char* given;
        const char* notGiven;
        const char* explicitText;
        const char* implicitText;
    };
    const Labels english{"en", "Decision", "Consent type", "Date", "Yes", "No", "Explicit", "Implicit"};
    const Labels german{"de", "Entscheidung", "Art der Einwilligung", "Datum",
                        "Ja", "Nein",         "Ausdrücklich",         "Stillschweigend"};
    struct Case {
        const Labels* labels;
        int pixels;
        int width;
    };
    // 319 and 303 are the tables of a GDPR and a TCF card on the 375-point
    // screen, 250 on a 320-point one.
    std::vector<Case> cases;
    // Two languages, three font sizes and three widths make 18 cases.
    for (const Labels* labels : {&english, &german}) {
        for (const int pixels : {14, 19, 22}) {
            for (const int width : {319, 303, 250}) cases.push_back({labels, pixels, width});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.labels->name) + " " + std::to_string(c.pixels) + "px at " + std::to_string(c.width));
        const GeneralLabels general = GeneralLabels::make(
            c.labels->given, c.labels->notGiven, c.labels->consentType, "Controller ID", "", c.labels->date,
            c.labels->decision, c.labels->explicitText, c.labels->implicitText, "Processor ID", "Show more", "");
        const utils::ScreenState state = stateAt(general, c.pixels);

        HistoryCard held(general);
        QWidget& card = held.card;
        QVBoxLayout* column = held.column;
        const services::settings::Labels& labels = held.labels;
        HistoryView view(state,
                         {historyEntry(true, CONSENT_TYPE::EXPLICIT, 1763000000),
                          historyEntry(false, CONSENT_TYPE::IMPLICIT, 1763086400)},
                         labels, &card, *column);
        card.resize(c.width, card.sizeHint().height());
        card.show();
        QApplication::processEvents();
        // Laid out a second time, now that the card has been shown at its final width: the height
        // comes from heightForWidth, or from the size hint where that gives nothing positive.
        card.resize(c.width,
                    card.heightForWidth(c.width) > 0 ? card.heightForWidth(c.width) : card.sizeHint().height());
        QApplication::processEvents();

        // The labels have different parents, so their rectangles are mapped to the card before
        // they are compared. Three titles and two rows of three labels make nine.
        std::vector<std::pair<QRect, const QLabel*>> placed;
        for (std::size_t title = 0; title < 3; ++title) {
            const QLabel* label = view.columnTitle(title);
            placed.push_back({QRect(label->mapTo(&card, QPoint(0, 0)), label->size()), label});
        }
        for (int row = 0; row < view.table()->numberOfRows(); ++row) {
            HistoryCellContainer* container = view.table()->containerForRow(row);
            for (const QLabel* label : {container->decisionLabel(), container->typeLabel(), container->dateLabel()}) {
                placed.push_back({QRect(label->mapTo(&card, QPoint(0, 0)), label->size()), label});
                // A label is whole inside its row.
                EXPECT_LE(label->geometry().bottom(), label->parentWidget()->height()) << text(label);
                // Checks the same label in the row's coordinates, which also counts how far down
                // its column stands.
                EXPECT_LE(label->mapTo(container, QPoint(0, label->height())).y(), container->height()) << text(label);
            }
        }
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const auto& [rect, label] = placed[i];
            // One pixel of slack is left for rounding in the text widths.
            EXPECT_GE(rect.width(), longestWordWidth(label) - 1) << text(label);
            EXPECT_GE(rect.height(), label->heightForWidth(rect.width())) << text(label);
            // The right edge of a QRect is its last pixel inside, so a card 319 wide allows 318 at
            // most.
            EXPECT_LE(rect.right(), c.width - 1) << text(label);
            // Starting at i + 1 compares each pair once and never a label with itself.
            for (std::size_t j = i + 1; j < placed.size(); ++j) {
                EXPECT_FALSE(rect.intersects(placed[j].first)) << text(label) << " over " << text(placed[j].second);
            }
        }
    }
}

// A row is as tall as its labels need at the table's width: wrapped dates
// and long decisions are never cut by the 57-point row.
TEST(HistoryTable, RowsGrowToWhatTheirLabelsNeed)
{
    const auto state = gdprState();
    const std::string longDecision = "Consent given for every purpose the publisher listed";
    HistoryTable table(
        state, {historyEntry(true, CONSENT_TYPE::EXPLICIT, 1763000000), historyEntry(false, CONSENT_TYPE::IMPLICIT, 0)},
        longDecision, "No");
    for (const int width : {1000, 300, 160}) {
        SCOPED_TRACE(width);
        show(table, width);
        for (int row = 0; row < table.numberOfRows(); ++row) {
            const HistoryCellContainer* container = table.containerForRow(row);
            const int rowHeight = table.cellForRow(row)->height();
            EXPECT_GE(rowHeight, HistoryTable::defaultRowHeight);
            for (const QLabel* label : {container->decisionLabel(), container->typeLabel(), container->dateLabel()}) {
                EXPECT_LE(label->geometry().bottom() + 1, rowHeight) << label->text().toStdString();
                // Exact equality: a smaller height would cut the wrapped text, a larger one would
                // leave empty space below it.
                EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            }
        }
    }
    // The wide table keeps the 57 points.
    show(table, 1000);
    // Asked after the narrow layouts, so it also shows that a grown row shrinks back. Row 1 has
    // the short decision "No", which needs no extra height here.
    EXPECT_EQ(table.cellForRow(1)->height(), HistoryTable::defaultRowHeight);
}

// A collapsed history in a card's column that is laid out once, at the
// height the column asks for at its width, as a pane lays out a card it
// opens: the table is as tall as its titles and its shown rows at that width
// (rows taller than 57 points with long texts or a large font once lay over
// each other and past the table's foot), and the show-more toggle wraps its
// text onto as many lines as it takes rather than running past the card.
TEST(HistoryView, ACollapsedHistoryIsLaidOutWholeTheFirstTime)
{
    const std::string more = " and a rather long continuation that no publisher should write but some do";
    struct Case {
        const char* name;
        std::string suffix;
        int pixels;
        int width;
    };
    const std::vector<Case> cases{
        {"short texts", "", 14, 319},
        {"long texts, small font", more, 8, 319},
        {"long texts", more, 14, 319},
        {"long texts, large font, narrow", more, 22, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Appends the case's suffix to each text the history shows, so that titles, rows and the
        // toggle all get long together.
        const auto longer = [&](const char* text) { return text + c.suffix; };
        const GeneralLabels general = GeneralLabels::make(
            longer("Yes"), longer("No"), longer("Consent type"), "Controller ID", "", longer("Date"),
            longer("Decision"), longer("Explicit"), longer("Implicit"), "Processor ID", longer("Show more"), "");
        const utils::ScreenState state = stateAt(general, c.pixels);

        HistoryCard held(general);
        QWidget& card = held.card;
        QVBoxLayout* column = held.column;
        const services::settings::Labels& labels = held.labels;
        HistoryTable::Entries entries;
        // Five entries, a day of 86400 seconds apart, are more than the three a collapsed history
        // shows, so the toggle has something to open.
        for (int entry = 0; entry < 5; ++entry) {
            entries.push_back(historyEntry(entry % 2 == 0, CONSENT_TYPE::EXPLICIT, 1763000000.0 + entry * 86400));
        }
        HistoryView view(state, entries, labels, &card, *column);
        // The height is asked for and set once, before the card is shown. A second resize would
        // hide a layout that comes right only on its second pass.
        card.resize(c.width, card.heightForWidth(c.width));
        card.show();
        QApplication::processEvents();
        // Had some content demanded more width, the card could have grown, and the checks below
        // would measure the wrong case.
        ASSERT_EQ(card.width(), c.width);

        const HistoryTable& table = *view.table();
        ASSERT_EQ(table.shownRows(), 3);
        const QRect inside = table.contentsRect();
        // Follows the last pixel used so far, from the titles down through the rows. If the titles
        // end at 30, the first row has to start at 31; at 57 high it ends at 87, and the next
        // starts at 88. An overlap or a gap fails.
        int bottom = view.tableHeader()->geometry().bottom();
        for (int row = 0; row < table.shownRows(); ++row) {
            const QRect cell = table.cellForRow(row)->geometry();
            EXPECT_EQ(cell.top(), bottom + 1) << "row " << row;
            EXPECT_TRUE(inside.contains(cell)) << "row " << row;
            bottom = cell.bottom();
        }
        // The table ends right under its last shown row plus its own bottom margin, so the two
        // hidden entries take no space.
        EXPECT_EQ(table.height(), bottom + 1 + table.contentsMargins().bottom());

        const QLabel& toggle = *view.toggleLabel();
        // The toggle's right end is mapped to the card, which shows that a long text wraps inside
        // the card.
        EXPECT_LE(toggle.mapTo(&card, QPoint(toggle.width(), 0)).x(), c.width);
        EXPECT_GE(toggle.height(), toggle.heightForWidth(toggle.width()));
        // A one-line toggle keeps its minimum height; a wrapped one may be taller.
        EXPECT_GE(view.toggle()->height(), HistoryView::toggleHeight);
        const LayoutReport report = checkLayout(card);
        EXPECT_TRUE(report.ok()) << report.line();
    }
}

TEST(ToggleHistoryTable, ATapOnTheLabelCarriesTheTable)
{
    const auto state = gdprState();
    QWidget card;
    auto* label = new QLabel("Show more", &card);
    label->setGeometry(0, 0, 120, 20);
    auto* table = new HistoryTable(state, {historyEntry(true, CONSENT_TYPE::EXPLICIT, 0)}, "Yes", "No", &card);
    // The toggle is given no parent of its own; its lifetime follows the label, as the end of the
    // test checks.
    auto* toggle = new ToggleHistoryTable(label, table, table->entries());
    QSignalSpy taps(toggle, &ToggleHistoryTable::tapped);
    card.show();

    QTest::mouseClick(label, Qt::RightButton);
    EXPECT_EQ(taps.count(), 0);
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(10, 10));
    // The label is 120 wide, so x = 300 lies outside it. A press that ends there is no tap.
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(300, 10));  // released outside
    EXPECT_EQ(taps.count(), 0);

    QTest::mouseClick(label, Qt::LeftButton);
    ASSERT_EQ(taps.count(), 1);
    // The signal carries the toggle itself, through which the handler reaches the label, the table
    // and the entries.
    auto* tapped = taps.at(0).at(0).value<ToggleHistoryTable*>();
    EXPECT_EQ(tapped, toggle);
    EXPECT_EQ(tapped->label(), label);
    EXPECT_EQ(tapped->table(), table);
    EXPECT_EQ(tapped->entries(), table->entries());

    // The recognizer goes with its label.
    QPointer<ToggleHistoryTable> guard(toggle);
    // The guard turns null once its object is destroyed, so it can be asked safely where the plain
    // pointer `toggle` would dangle.
    delete label;
    EXPECT_TRUE(guard.isNull());
}

}  // namespace
}  // namespace vardenix::components
