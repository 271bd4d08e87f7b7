#pragma once
// TColor <-> QColor. System color references (high byte 0xFF) are resolved through a palette,
// so the view follows the desktop theme the way the window colors follow the system's.
#include "platform/Color.h"

#include <QColor>
#include <QPalette>

namespace murmel {

// RGB values keep their low 24 bits; an unknown system color index resolves to black.
QColor ToQColor(TColor color, const QPalette& palette);
// The 0x00BBGGRR value of a color (alpha dropped).
TColor FromQColor(const QColor& color);

} // namespace murmel
