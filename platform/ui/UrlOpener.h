#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <string_view>

namespace vardenix::platform::ui {

// Opens a link of the consent screen with the desktop's handler for it
// (QDesktopServices::openUrl). Only absolute http and https addresses with a
// host, and mailto addresses, are opened; the scheme is compared without
// regard to case. Of a mailto address's header fields only subject and body
// are handed over (any other, such as attach or bcc, is dropped), and its
// fragment is dropped. Nothing is ever handed to a shell.
//
// Answers whether the address was handed over (and the handler accepted it).
// A refused address prints one line naming its scheme only, never the
// address. Main thread only; needs a QGuiApplication.
bool openUrl(std::string_view url);

// While it lives, links of `schemes` go to `handler` instead of the desktop
// (QDesktopServices::setUrlHandler), so a test or a headless host sees what
// would be opened. Its destruction gives the schemes back to the desktop.
// At most one per scheme at a time. Main thread only.
class ScopedUrlHandler final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QUrl&)>;

    ScopedUrlHandler(QStringList schemes, Handler handler);
    ~ScopedUrlHandler() override;

public slots:
    // Called by QDesktopServices; forwards to the handler.
    void open(const QUrl& url);

private:
    QStringList schemes_;
    Handler handler_;
};

}  // namespace vardenix::platform::ui
