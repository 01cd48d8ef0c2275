// Captions that keep to their boxes. The windows' controls have fixed
// places and sizes, measured in the layout's own font; where that font is
// missing (or the desktop puts a wider one in its place), a label's or a
// button's caption can be wider than its box. Such a caption is drawn cut
// short with an ellipsis at its end, and the whole caption is the control's
// tooltip. The control's text itself stays as it is: only its drawing
// changes, and only while the caption does not fit.
#pragma once

#include <QString>

class QWidget;

namespace kvalto {

/// Keeps the captions of the labels and push buttons of `window` (and the
/// window itself, when it is one of them) inside their boxes from now on, at
/// any later text, font or size. Labels that wrap their text, show a
/// picture or rich text are left as they are.
void FitCaptions(QWidget* window);

/// The caption as `control` draws it now: its whole text when that fits
/// its box (or the control is not one whose caption is fitted), else the
/// text cut short with an ellipsis.
QString ShownCaption(const QWidget* control);

/// The width in pixels that `control`'s caption may take; -1 for a control
/// whose caption is not fitted.
int CaptionRoom(const QWidget* control);

}  // namespace kvalto
