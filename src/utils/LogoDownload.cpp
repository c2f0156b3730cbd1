#include "utils/LogoDownload.h"

#include <QLabel>
#include <QPointer>
#include <QUrl>

#include "platform/foundation/Console.h"
#include "platform/foundation/Context.h"
#include "platform/net/CurlPolicy.h"
#include "platform/net/HttpTransport.h"
#include "platform/ui/Images.h"

namespace vardenix::utils {

namespace {

// An https address with a host, or a plain http one to this machine (the
// sample backend, tests). The transport's own rule must agree too, so that
// two readings of one address cannot differ on where it leads.
bool isLogoAddress(const QUrl& url, const std::string& text)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    if (!secure &&
        !(scheme == QLatin1String("http") && platform::net::curlPolicy::isLoopbackHost(url.host().toStdString()))) {
        return false;
    }
    std::string why;
    return platform::net::curlPolicy::acceptedUrl(text, why).has_value();
}

// Scheme and host only: a logo address may carry a token in its path or query.
std::string shortForm(const QUrl& url)
{
    if (!url.isValid()) return "(an address that does not parse)";
    if (url.scheme().isEmpty()) return "(an address without a scheme)";
    // Appended piece by piece: g++ 12 takes "//" + std::string for an
    // overlapping copy when it optimises (-Wrestrict).
    std::string text = url.scheme().toStdString();
    text += ':';
    if (!url.host().isEmpty()) {
        text += "//";
        text += url.host().toStdString();
        if (url.port() >= 0) {
            text += ':';
            text += std::to_string(url.port());
        }
    }
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment()) text += url.host().isEmpty() ? "..." : "/...";
    return text;
}

// A hidden label has not been placed by its layout, so a bounded maximum
// size says more about the room it will get than its current geometry.
QSizeF fitBox(const QLabel& view, const QImage& image)
{
    const QSize bound = view.maximumSize();
    if (bound.width() < QWIDGETSIZE_MAX && bound.height() < QWIDGETSIZE_MAX) return QSizeF(bound);
    if (!view.size().isEmpty()) return QSizeF(view.size());
    return QSizeF(image.size());
}

}  // namespace

void setUIImageViewFromUrl(platform::Context& context, const std::string& url, QLabel* imageView, bool debug)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const std::string warning = "Warning: no image found at " + (debug ? url : shortForm(parsed));
    if (!isLogoAddress(parsed, url)) {
        platform::Console::line(warning);
        return;
    }

    platform::net::TransportRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutMs = logoTimeoutMs;
    request.maxBodyBytes = logoMaxBytes;

    context.httpTransport()->send(std::move(request),
                                  [view = QPointer<QLabel>(imageView), warning](platform::net::TransportResult result) {
                                      const auto image = result.response && result.response->status == 200
                                                             ? platform::ui::decodeImage(result.response->body)
                                                             : std::nullopt;
                                      if (!image) {
                                          platform::Console::line(warning);
                                          return;
                                      }
                                      if (view.isNull()) return;
                                      const QSizeF box = fitBox(*view, *image);
                                      const auto fitted = platform::ui::aspectFit(box, *image);
                                      if (!fitted) {
                                          platform::Console::line(warning);
                                          return;
                                      }
                                      view->setPixmap(*fitted);
                                      view->setHidden(false);
                                  });
}

}  // namespace vardenix::utils
