// The profile's ini files.
#include "console/core/profilefile.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "console/core/literalini.h"
#include "platform/atomicfile.h"
#include "platform/fileio.h"

namespace ostrel {
namespace {

// A profile is a few hundred bytes; anything this large is not one, and is
// neither read nor written over.
constexpr std::size_t kProfileCap = 4 << 20;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A profile kept as a link to a file elsewhere (a folder of dotfiles) stays
// a link: the file it names is the one replaced.
std::string WrittenPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string Key(std::string_view section, std::string_view name) {
  return std::string(section) + '\n' + std::string(name);
}

}  // namespace

IniProfileStore::IniProfileStore(std::vector<std::string> files) {
  for (std::string& path : files) files_.push_back({std::move(path), std::nullopt, {}});
  if (files_.empty()) files_.push_back({});
}

void IniProfileStore::Refresh(File& file) {
  struct stat now {};
  if (::stat(file.path.c_str(), &now) == 0 && file.readFrom && SameFile(now, *file.readFrom)) return;
  file.readFrom.reset();
  file.values.clear();
  struct stat read {};
  std::optional<std::string> text = ReadWholeFile(file.path, kProfileCap, &read);
  if (!text) return;
  // The later of two lines of one name counts.
  for (IniValue& v : ParseLiteralIni(*text)) file.values[Key(v.section, v.name)] = std::move(v.value);
  file.readFrom = read;
}

std::optional<std::string> IniProfileStore::Read(std::string_view section, std::string_view name) {
  for (File& file : files_) {
    Refresh(file);
    auto it = file.values.find(Key(section, name));
    if (it != file.values.end()) return it->second;
  }
  return std::nullopt;
}

bool IniProfileStore::WriteString(std::string_view section, std::string_view name, std::string_view value) {
  std::optional<std::string> literal = LiteralValue(value);
  if (!literal) return false;
  File& user = files_.front();
  const std::string path = WrittenPath(user.path);
  struct stat st {};
  std::optional<std::string> text = ReadWholeFile(path, kProfileCap, &st);
  if (!text && errno != ENOENT) return false;
  const bool existed = text.has_value();
  std::optional<std::string> written = SetLiteralIniValue(text.value_or(""), section, name, *literal);
  if (!written) return false;
  if (written == text) return true;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  if (!ReplaceFileAtomically(path, *written, existed ? st.st_mode & 07777 : 0644)) return false;
  user.readFrom.reset();
  return true;
}

bool IniProfileStore::WriteInt(std::string_view section, std::string_view name, int value) {
  return WriteString(section, name, std::to_string(value));
}

}  // namespace ostrel
