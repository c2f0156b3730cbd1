#pragma once

#include <QFont>
#include <optional>
#include <string>
#include <vector>

namespace vardenix::platform::ui {

// The fonts a device offers, as the consent screen's font theme asks for
// them. The default catalog answers from Qt's font database; a test answers
// from a fixed list. Sizes are points and are passed on as given: Qt holds no
// font of zero or negative size, so such a font keeps Qt's default size.
// GUI thread only.
class FontCatalog {
public:
    virtual ~FontCatalog() = default;

    // The installed family names.
    virtual std::vector<std::string> families() const = 0;
    // The font called `name` at `size`: an installed family, or a family
    // followed by "-" and one of its styles ("DejaVu Sans-Bold"). Nothing
    // when no such font is installed.
    virtual std::optional<QFont> font(const std::string& name, double size) const = 0;
    // The system font, regular and bold, at `size`.
    virtual QFont systemFont(double size) const = 0;
    virtual QFont boldSystemFont(double size) const = 0;
};

// Qt's font database; the system font is DejaVu Sans. Stateless.
const FontCatalog& qtFontCatalog();

// `font` at another size (sizes of zero or less: see FontCatalog).
QFont withSize(QFont font, double size);

}  // namespace vardenix::platform::ui
