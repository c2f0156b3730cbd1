#pragma once

// Small helpers that the screen's tests share: the gallery of rendered
// building blocks and consent-history entries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QLayout>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <vector>

#include "models/FontTheme.h"
#include "services/dataFacade/ConsentHistory.h"
#include "utils/ScreenValues.h"

namespace vardenix::screentest {

// The widgets `parent`'s layout holds, in layout order.
inline std::vector<QWidget*> widgetsOf(QWidget& parent)
{
    std::vector<QWidget*> widgets;
    QLayout* layout = parent.layout();
    for (int i = 0; layout && i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget()) widgets.push_back(widget);
    }
    return widgets;
}

// Gives `state` `regular` for its four regular fonts and its bold form for
// its four bold ones.
inline void setFonts(utils::ScreenState& state, const QFont& regular)
{
    QFont bold = regular;
    bold.setBold(true);
    // At the sizes the screen draws: none under its floors.
    state.setFontTheme(models::withReadableSizes({regular, regular, regular, regular, bold, bold, bold, bold}));
}

// <folder of the test executable>/gallery/<name>.png; the folder is made on first use.
inline QString galleryPath(const QString& name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath(QStringLiteral("gallery"));
    return dir.filePath(QStringLiteral("gallery/") + name + QStringLiteral(".png"));
}

// Lays the widget out as it stands, grabs it and saves the picture to the
// gallery for a person to look at. Nothing compares pixels: the test fails
// only when no picture can be made or saved.
inline void saveToGallery(QWidget& widget, const QString& name)
{
    widget.ensurePolished();
    if (QLayout* layout = widget.layout()) layout->activate();
    const QPixmap picture = widget.grab();
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    const QString path = galleryPath(name);
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

inline services::dataFacade::ConsentHistory historyEntry(bool status, services::dataFacade::CONSENT_TYPE type,
                                                         double timestamp)
{
    services::dataFacade::ConsentHistory made;
    made.status = status;
    made.type = type;
    made.timestamp = timestamp;
    return made;
}

}  // namespace vardenix::screentest
