#include "Palette.h"

namespace kvalto {

QColor WindowColour() { return QColor(0xD9, 0xFF, 0xFB); }
QColor GreenPanelColour() { return QColor(0xE7, 0xFE, 0xCB); }
QColor BluePanelColour() { return QColor(0xE2, 0xEF, 0xFE); }

}  // namespace kvalto
