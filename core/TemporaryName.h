// Names for a file written beside another before it takes the other's
// place or is turned into it.
#pragma once

#include <string>
#include <string_view>

namespace kvalto {

/// The folder that holds `path`: "." for a bare name, "/" for a name at the
/// root.
std::string FolderOf(std::string_view path);

/// A template for mkstemp naming a new, hidden file in the folder of `path`,
/// so that a rename onto `path` stays on one file system. It is short, so
/// that it fits beside a file whose own name is as long as the folder allows.
std::string TemporaryNameBeside(std::string_view path);

}  // namespace kvalto
