#pragma once

#include <QPixmap>
#include <QString>
#include <string>
#include <string_view>

namespace vardenix::models {

// Where the framework's resources are: the ":/vardenix" tree of the Qt
// resource file built into the library. `found` is false when that tree is
// missing (a broken build); every resource then reads as absent.
struct ResourceBundle {
    QString root;
    bool found = false;
};

// One bitmap of the framework, by name ("logo" -> <root>/images/logo.png).
struct ImageResource {
    std::string name;

    QString path() const;
    // The bitmap. A missing or unreadable one prints one line on the Console
    // ("Warning: no image resource named logo") and answers a null pixmap, so
    // a broken installation shows an empty image instead of failing a view.
    QPixmap image() const;
    bool operator==(const ImageResource&) const = default;
};

// One vector icon of the framework, by name ("cog" -> <root>/files/cog.svg).
// Its view box is its size in points.
struct FileResource {
    std::string name;
    std::string extension = "svg";

    QString path() const;
    bool operator==(const FileResource&) const = default;
};

// Names the framework's resources: ten bitmaps and nine vector icons.
class MR {
public:
    struct Images {
        ImageResource check{"check"}, close{"close"}, cog{"cog"}, collapse{"collapse"}, copy{"copy"}, cross{"cross"},
            expand{"expand"}, help{"help"}, link{"link"}, logo{"logo"};
    };
    struct Files {
        FileResource check{"check"}, close{"close"}, cog{"cog"}, collapse{"collapse"}, copy{"copy"}, cross{"cross"},
            expand{"expand"}, help{"help"}, link{"link"};
    };

    // Looked up on first use and kept; prints one line when not found.
    // Main thread.
    static const ResourceBundle& bundle();
    static const Images& images();
    static const Files& files();
};

// The resource named `name`, compared exactly. Another name prints
// "resource must be on of [check, close, cog, collapse, copy, cross, expand,
// help, link, logo]" (the accepted names, sorted) as one Console line and
// throws std::invalid_argument with the same text. There is no "logo" file.
const ImageResource& getGeneratedImages(std::string_view name);
const FileResource& getGeneratedFiles(std::string_view name);

}  // namespace vardenix::models
