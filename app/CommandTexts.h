// The command table's texts as the main window shows them: the command
// list's mnemonics, the description label's texts and the line the
// inserter appends.
#pragma once

#include "CommandTable.h"

#include <QString>

namespace kvalto {

/// The command's mnemonic, as the command list shows it.
QString MnemonicText(const Command& command);

/// The command's description, as the description label shows it.
QString DescriptionText(const Command& command);

/// The line the inserter appends for `command`: the mnemonic alone, or
/// followed by "_" and the operand its kind takes from the fields as they
/// are typed: `data`, the `pin` digit after a "0", or `address`.
QString InsertedLine(const Command& command, const QString& data, const QString& pin, const QString& address);

}  // namespace kvalto
