#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

void OpenLink(const QString& link) {
  // The result is not looked at: a desktop without a handler shows nothing.
  QDesktopServices::openUrl(QUrl(link, QUrl::StrictMode));
}
