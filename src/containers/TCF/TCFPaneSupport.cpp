/*
 * Small helpers for the TCF panes: tagging views, finding a category and changing consent in the
 * working copy, and choosing the vendor headings to show. They keep no state of their own; a tag
 * is stored on the view itself, and categories and services are changed in place through what the
 * caller passes in.
 */
#include "containers/TCF/TCFPaneSupport.h"

#include <QLabel>
#include <QPalette>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "components/CustomSwitch.h"

namespace vardenix::containers::tcfpane {

namespace {

// setTag and `tag` must use the same property name, or a tag would read back as 0.
constexpr const char* tagProperty = "tag";

}  // namespace

void setTag(QWidget& view, int tag)
{
    view.setProperty(tagProperty, tag);
}

int tag(const QWidget& view)
{
    // A view that was never tagged also answers 0, so 0 cannot tell the first tag from none.
    return view.property(tagProperty).toInt();
}

std::string decimalId(std::int32_t id)
{
    return std::to_string(id);
}

services::settings::Category* categoryWithSlug(std::optional<std::vector<services::settings::Category>>& categories,
                                               const std::string& slug)
{
    // The result points into the caller's vector and is good only until that vector changes. With
    // duplicate slugs the first wins; no list and no match both give null.
    if (!categories) return nullptr;
    for (services::settings::Category& category : *categories) {
        if (category.slug == slug) return &category;
    }
    return nullptr;
}

void setServiceStatus(services::settings::Service& service, bool status)
{
    // Starts from a new Consent, so apart from the history and the status its fields go back to
    // their defaults. The history is carried over as it is, with no entry added for this change.
    services::settings::Consent consent;
    consent.history = service.consent.history;
    consent.status = status;
    service.consent = std::move(consent);
}

bool anyServiceOn(const services::settings::Category& category)
{
    // False for a category without services.
    return std::any_of(category.services.begin(), category.services.end(),
                       [](const services::settings::Service& service) { return service.consent.status; });
}

void moveSwitch(components::CustomSwitch* aSwitch, bool on)
{
    if (aSwitch) aSwitch->setOn(on);
}

services::settings::Vendor vendorHeadings(const services::settings::TCFUISettings& settings)
{
    // Works on a copy, so the settings stay untouched and a heading without a usable replacement
    // keeps its own text.
    services::settings::Vendor headings = settings.labels.vendor;
    const QString language = QString::fromStdString(settings.language.selected).trimmed().toLower();
    // English needs no replacing. Trimming and lower case make " EN-GB " count as English too.
    if (language.isEmpty() || language == QLatin1String("en") || language.startsWith(QLatin1String("en-")) ||
        language.startsWith(QLatin1String("en_"))) {
        return headings;
    }
    // A label of the publisher's that says a word in its language: not
    // blank and not the English word.
    const auto own = [](const std::string& label, const char* english) -> std::optional<QString> {
        // A label that is still the English word, as "consent" against "Consent", counts as
        // missing: putting it into a heading would mix two languages.
        const QString text = QString::fromStdString(label).trimmed();
        if (text.isEmpty() || text.compare(QLatin1String(english), Qt::CaseInsensitive) == 0) return std::nullopt;
        return text;
    };
    const std::optional<QString> purposes = own(settings.labels.general.purposes, "Purposes");
    const std::optional<QString> features = own(settings.labels.general.features, "Features");
    const std::optional<QString> consent = own(settings.toggles.consent.label, "Consent");
    const std::optional<QString> legitimateInterest =
        own(settings.toggles.legitimateInterest.label, "Legitimate Interest");
    const auto basedOn = [&](const std::optional<QString>& basis) {
        // Reads `purposes` without a test, so it may be called only where `purposes` is known to
        // be set, as both calls below make sure.
        return (*purposes + QStringLiteral(" (") + *basis + QLatin1Char(')')).toStdString();
    };
    // With "Zwecke" and "Einwilligung" the heading becomes "Zwecke (Einwilligung)". If either word
    // is missing, the heading stays whole rather than half replaced.
    if (purposes && consent) headings.purposes = basedOn(consent);
    if (purposes && legitimateInterest) headings.legitimateInterest = basedOn(legitimateInterest);
    if (features) headings.features = features->toStdString();
    const std::optional<QString> policy =
        own(settings.labels.nonTCFLabels.service.urls.privacyPolicyTitle, "Privacy Policy of the Processor");
    if (policy) headings.privacyPolicy = policy->toStdString();
    return headings;
}

}  // namespace vardenix::containers::tcfpane
