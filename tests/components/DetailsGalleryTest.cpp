// Renders the consent history table and the tag labels of a service card to
// PNG files under <build>/gallery/ for a person to look at. Nothing compares
// pixels: the test fails only when a picture cannot be made or saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>

#include "components/HistoryTable.h"
#include "components/HistoryView.h"
#include "controllers/TagLabelsViewController.h"
#include "models/FontTheme.h"
#include "models/Theme.h"
#include "services/settings/UISettings.h"
#include "tests/platform/ui/ScreenTestSupport.h"

namespace vardenix::components {
namespace {

using screentest::historyEntry;
using services::dataFacade::CONSENT_TYPE;

void save(QWidget& widget, const QString& name)
{
    widget.show();
    QApplication::processEvents();
    // The tags set their height only once laid out: let the picture grow to
    // it, at its width, as a pane lays out what wraps.
    const int wanted = widget.hasHeightForWidth() ? widget.heightForWidth(widget.width()) : widget.sizeHint().height();
    widget.resize(widget.width(), std::max(widget.height(), wanted));
    QApplication::processEvents();
    screentest::saveToGallery(widget, name);
}

utils::ScreenState galleryState()
{
    services::settings::UISettings settings;
    settings.customization.color.primary = "#0045A5";
    settings.customization.font.size = 14;
    settings.labels.general =
        services::settings::GeneralLabels::make("Yes", "No", "Type", "Controller ID", "Copy", "Date", "Decision",
                                                "Explicit", "Implicit", "Processor ID", "Show more", "Read more");
    utils::ScreenState state;
    state.setLocalizedSettings(settings);
    models::computeTheme(state);
    screentest::setFonts(state, QFont("DejaVu Sans", 14));
    return state;
}

TEST(DetailsGallery, RendersHistoryTableAndTags)
{
    const auto state = galleryState();

    HistoryTable table(state,
                       {historyEntry(true, CONSENT_TYPE::IMPLICIT, 1700000000),
                        historyEntry(false, CONSENT_TYPE::EXPLICIT, 1700003600),
                        historyEntry(true, CONSENT_TYPE::EXPLICIT, 1710000000.5)},
                       "Consent given", "Consent not given");
    table.resize(480, 3 * HistoryTable::defaultRowHeight);
    save(table, "details-history-table");

    QWidget card;
    card.setAutoFillBackground(true);
    QPalette palette = card.palette();
    palette.setColor(QPalette::Window, state.theme().backgroundColor);
    card.setPalette(palette);
    auto* layout = new QVBoxLayout(&card);
    auto* heading = new QLabel("Data Purposes", &card);
    heading->setFont(state.fontTheme().boldBody);
    layout->addWidget(heading);
    auto* tags = new controllers::TagLabelsViewController(
        state, {"Analytics", "Marketing", "Personalisation", "Fraud prevention", "Measurement", "A/B testing",
                "Advertising", "Security"});
    layout->addWidget(tags->view());
    layout->addStretch();
    card.resize(360, 200);
    save(card, "details-tags");
}

// The German history of a service card as wide as a card's table on the
// 375-point screen, at the body size and at a large one: where the three
// columns do not fit, each entry's date stands on a line of its own.
TEST(DetailsGallery, RendersGermanHistoryInACard)
{
    services::settings::UISettings settings;
    settings.customization.color.primary = "#0045A5";
    settings.labels.general = services::settings::GeneralLabels::make(
        "Ja", "Nein", "Art der Einwilligung", "Controller ID", "Kopieren", "Datum", "Entscheidung", "Ausdrücklich",
        "Stillschweigend", "Processor ID", "Mehr anzeigen", "Mehr lesen");
    settings.labels.service.history =
        services::settings::DescriptionTitle::make("Die Einwilligungshistorie dieses Dienstes", "Verlauf");
    for (const int pixels : {14, 20}) {
        utils::ScreenState state;
        state.setLocalizedSettings(settings);
        models::computeTheme(state);
        QFont regular("DejaVu Sans");
        regular.setPixelSize(pixels);
        screentest::setFonts(state, regular);

        QWidget card;
        card.setAutoFillBackground(true);
        QPalette palette = card.palette();
        palette.setColor(QPalette::Window, state.theme().backgroundColor);
        card.setPalette(palette);
        auto* column = new QVBoxLayout(&card);
        column->setContentsMargins(12, 0, 12, 12);
        column->setSpacing(12);
        HistoryView view(state,
                         {historyEntry(true, CONSENT_TYPE::EXPLICIT, 1763000000),
                          historyEntry(false, CONSENT_TYPE::IMPLICIT, 1763086400),
                          historyEntry(true, CONSENT_TYPE::EXPLICIT, 1765000000),
                          historyEntry(false, CONSENT_TYPE::EXPLICIT, 1765900000)},
                         settings.labels, &card, *column);
        card.resize(343, 100);
        save(card, QStringLiteral("details-history-de-%1px").arg(pixels));
    }
}

}  // namespace
}  // namespace vardenix::components
