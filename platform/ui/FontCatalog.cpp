/*
 * Answers font requests from Qt's font database through one shared catalog object. A name is tried
 * as a family first, then as family and style. Each font leaves through withSize, which applies
 * the requested size.
 */
#include "platform/ui/FontCatalog.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace vardenix::platform::ui {

namespace {

const QString systemFamily = QStringLiteral("DejaVu Sans");

class QtFontCatalog final : public FontCatalog {
public:
    std::vector<std::string> families() const override
    {
        std::vector<std::string> names;
        for (const QString& family : QFontDatabase::families()) names.push_back(family.toStdString());
        return names;
    }

    std::optional<QFont> font(const std::string& name, double size) const override
    {
        const QString wanted = QString::fromStdString(name);
        const QStringList installed = QFontDatabase::families();
        // The whole name goes first, so a family with a dash in its own name is not split.
        if (installed.contains(wanted)) return withSize(QFont(wanted), size);

        // The last dash splits: "DejaVu Sans-Bold" gives "DejaVu Sans" and "Bold". Position -1
        // means no dash, 0 an empty family.
        const qsizetype dash = wanted.lastIndexOf(QLatin1Char('-'));
        if (dash <= 0) return std::nullopt;
        const QString family = wanted.left(dash);
        const QString style = wanted.mid(dash + 1);
        if (!installed.contains(family) || !QFontDatabase::styles(family).contains(style)) return std::nullopt;
        // This call takes whole points, so 12 only fills the argument until withSize sets the
        // size, fractions included.
        return withSize(QFontDatabase::font(family, style, 12), size);
    }

    QFont systemFont(double size) const override { return withSize(QFont(systemFamily), size); }

    QFont boldSystemFont(double size) const override
    {
        QFont font(systemFamily);
        font.setWeight(QFont::Bold);
        return withSize(font, size);
    }
};

}  // namespace

const FontCatalog& qtFontCatalog()
{
    static const QtFontCatalog catalog;
    return catalog;
}

QFont withSize(QFont font, double size)
{
    // Qt refuses (with a warning) a size of zero or less and keeps the old one.
    if (size > 0) font.setPointSizeF(size);
    return font;
}

}  // namespace vardenix::platform::ui
