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
