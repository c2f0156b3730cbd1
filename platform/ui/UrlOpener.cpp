#include "platform/ui/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>
#include <string>

#include "platform/foundation/Console.h"

namespace vardenix::platform::ui {

namespace {

bool openable(const QUrl& url)
{
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

// A mail link with only its subject and body kept of its header fields:
// mail handlers honour others (attach=, bcc=, from=, some even a local file
// to attach), which a link of the consent screen must not be able to set.
// Field names are matched without regard to case and after decoding, as
// handlers match them; kept fields stay as they were written. The fragment
// goes too.
QUrl mailLink(QUrl url)
{
    QStringList kept;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& field : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString name = QUrl::fromPercentEncoding(field.section(QLatin1Char('='), 0, 0).toUtf8()).toLower();
        if (name == QLatin1String("subject") || name == QLatin1String("body")) kept.push_back(field);
    }
    url.setQuery(kept.isEmpty() ? QString() : kept.join(QLatin1Char('&')), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

}  // namespace

bool openUrl(std::string_view text)
{
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!openable(url)) {
        const std::string scheme = url.isValid() ? url.scheme().toLower().toStdString() : std::string();
        Console::line("Warning: not opening a link" +
                      (scheme.empty() ? std::string(" without a valid scheme") : " of scheme " + scheme));
        return false;
    }
    if (url.scheme().toLower() == QLatin1String("mailto")) return QDesktopServices::openUrl(mailLink(url));
    return QDesktopServices::openUrl(url);
}

}  // namespace vardenix::platform::ui

namespace vardenix::platform::ui {

ScopedUrlHandler::ScopedUrlHandler(QStringList schemes, Handler handler)
    : schemes_(std::move(schemes)), handler_(std::move(handler))
{
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
}

ScopedUrlHandler::~ScopedUrlHandler()
{
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

void ScopedUrlHandler::open(const QUrl& url)
{
    if (handler_) handler_(url);
}

}  // namespace vardenix::platform::ui
