// What is built into the program: the about window's logo and the icon.
#pragma once

#include <QIcon>

namespace kvalto {

/// Makes the built-in files readable under ":/kvalto/". The windows live in
/// a static library, whose resources are linked in only by this call.
void InitResources();

/// The application icon at every size it is built in.
QIcon ApplicationIcon();

}  // namespace kvalto
