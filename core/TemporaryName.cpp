#include "TemporaryName.h"

namespace kvalto {

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string TemporaryNameBeside(std::string_view path) {
  std::string folder = FolderOf(path);
  if (folder.back() != '/') folder += '/';
  return folder + ".kvalto-XXXXXX";
}

}  // namespace kvalto
