#include "models/MR.h"

#include <QDir>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "platform/foundation/Console.h"

// Registers the resource file compiled into the library. Resources of a
// static library are registered by the consumer's start-up code; this is the
// fallback when that code was not linked in. Outside any namespace, as Qt's
// macro requires.
static void registerFrameworkResources()
{
    Q_INIT_RESOURCE(vardenix_resources);
}

namespace vardenix::models {

namespace {

constexpr int bitmapScale = 2;  // the bitmaps are drawn at twice their size in points

ResourceBundle lookUpBundle()
{
    const QString root = QStringLiteral(":/vardenix");
    if (!QDir(root).exists()) registerFrameworkResources();
    if (QDir(root).exists()) return {root, true};
    platform::Console::line("Warning: the framework's resources are missing; icons and images stay empty");
    return {root, false};
}

template <class Resource, std::size_t N>
const Resource& byName(const std::array<const Resource*, N>& entries, std::string_view name)
{
    for (const Resource* entry : entries) {
        if (entry->name == name) return *entry;
    }
    std::vector<std::string> names;
    for (const Resource* entry : entries) names.push_back(entry->name);
    std::sort(names.begin(), names.end());
    std::string text = "resource must be on of [";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i > 0 ? ", " : "") + names[i];
    text += "]";
    platform::Console::line(text);
    throw std::invalid_argument(text);
}

}  // namespace

QString ImageResource::path() const
{
    return MR::bundle().root + QStringLiteral("/images/") + QString::fromStdString(name) + QStringLiteral(".png");
}

QPixmap ImageResource::image() const
{
    QPixmap pixmap;
    if (!MR::bundle().found || !pixmap.load(path())) {
        platform::Console::line("Warning: no image resource named " + name);
        return {};
    }
    pixmap.setDevicePixelRatio(bitmapScale);
    return pixmap;
}

QString FileResource::path() const
{
    return MR::bundle().root + QStringLiteral("/files/") + QString::fromStdString(name) + QLatin1Char('.') +
           QString::fromStdString(extension);
}

const ResourceBundle& MR::bundle()
{
    // A fact of the installation, the same for every screen and context.
    static const ResourceBundle bundle = lookUpBundle();
    return bundle;
}

const MR::Images& MR::images()
{
    static const Images images;
    return images;
}

const MR::Files& MR::files()
{
    static const Files files;
    return files;
}

const ImageResource& getGeneratedImages(std::string_view name)
{
    const MR::Images& i = MR::images();
    const std::array<const ImageResource*, 10> entries{&i.check, &i.close,  &i.cog,  &i.collapse, &i.copy,
                                                       &i.cross, &i.expand, &i.help, &i.link,     &i.logo};
    return byName(entries, name);
}

const FileResource& getGeneratedFiles(std::string_view name)
{
    const MR::Files& f = MR::files();
    const std::array<const FileResource*, 9> entries{&f.check, &f.close,  &f.cog,  &f.collapse, &f.copy,
                                                     &f.cross, &f.expand, &f.help, &f.link};
    return byName(entries, name);
}

}  // namespace vardenix::models
