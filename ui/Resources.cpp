#include "Resources.h"

#include <QDir>

// Outside any namespace, as the resource initialiser requires.
static void initResources() { Q_INIT_RESOURCE(resources); }

namespace kvalto {

void InitResources() {
  static const bool done = (initResources(), true);
  (void)done;
}

QIcon ApplicationIcon() {
  InitResources();
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128}) icon.addFile(QStringLiteral(":/kvalto/icons/kvalto-%1.png").arg(size));
  return icon;
}

}  // namespace kvalto
