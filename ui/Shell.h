// Handing a link to the program the desktop has for its scheme: the mail
// program for "mailto:", the web browser for a web address.
#pragma once

#include <QString>

/// Opens `link` through the desktop's URL handler. A link that cannot be
/// opened is not reported.
void OpenLink(const QString& link);
