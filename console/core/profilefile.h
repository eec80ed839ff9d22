// The profile kept in literal ini files (console/core/literalini.h): the
// user's own file, which the console writes, and the files values missing
// there are read from (the machine-wide ones). Each write changes the one
// line of its value in the user's file and replaces the file whole, so that
// a crash leaves the old file or the new one and a file written by hand
// keeps everything else its author gave it.
#pragma once

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/core/profile.h"

namespace ostrel {

class IniProfileStore : public ProfileStore {
 public:
  // The user's file first, then those values missing there are read from;
  // at least the user's.
  explicit IniProfileStore(std::vector<std::string> files);

  // The user's file first, then each fallback in turn. A file changed by
  // another program since it was last read is read again.
  std::optional<std::string> Read(std::string_view section, std::string_view name) override;
  // False when the user's file could not be read (it exists but is no
  // readable file: nothing is written over it) or written. A text loses the
  // blanks around it, and one with a line break is refused alone.
  bool WriteString(std::string_view section, std::string_view name, std::string_view value) override;
  bool WriteInt(std::string_view section, std::string_view name, int value) override;

  const std::string& userFile() const { return files_.front().path; }

 private:
  struct File {
    std::string path;
    // What the values were read from: none while the file is missing or
    // unreadable.
    std::optional<struct stat> readFrom;
    // By section and name, a line break between them (no line holds one).
    std::map<std::string, std::string> values;
  };
  static void Refresh(File& file);
  std::vector<File> files_;
};

}  // namespace ostrel
