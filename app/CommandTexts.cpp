#include "CommandTexts.h"

namespace kvalto {

QString MnemonicText(const Command& command) {
  return QString::fromLatin1(command.mnemonic.data(), static_cast<qsizetype>(command.mnemonic.size()));
}

QString DescriptionText(const Command& command) {
  return QString::fromUtf8(command.description.data(), static_cast<qsizetype>(command.description.size()));
}

QString InsertedLine(const Command& command, const QString& data, const QString& pin, const QString& address) {
  const QString mnemonic = MnemonicText(command);
  switch (command.kind) {
  case OperandKind::None: return mnemonic;
  case OperandKind::Data: return mnemonic + u'_' + data;
  // The pin digit follows a "0", so that it is the second of two hex digits.
  case OperandKind::Pin: return mnemonic + QStringLiteral("_0") + pin;
  case OperandKind::Address: return mnemonic + u'_' + address;
  }
  return mnemonic;
}

}  // namespace kvalto
