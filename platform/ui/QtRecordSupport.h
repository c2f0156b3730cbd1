#pragma once

// Lets Qt's colours and fonts be fields of records (hash and text form). The
// record code finds these functions by argument-dependent lookup, and Qt's
// types live in the global namespace, so these do too.

#include <QColor>
#include <QFont>
#include <cstdint>
#include <string>

// Equal colours hash alike. Text: "Color(red=0, green=69, blue=165, alpha=255)",
// components in 0..255 (with decimals for an extended colour outside that range).
std::int32_t platformHash(const QColor& color);
std::string platformDescription(const QColor& color);

// Equal fonts hash alike. Text: "Font(family=DejaVu Sans, pointSize=14.0, bold=false)",
// or "pixelSize=14.0" for a font sized in pixels.
std::int32_t platformHash(const QFont& font);
std::string platformDescription(const QFont& font);
