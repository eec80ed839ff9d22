// Installed software: the packages the dpkg status database holds as
// installed, with apt's mark of the automatically installed ones.
#include <algorithm>
#include <fstream>
#include <set>

#include "outside/hardware/hardware.h"
#include "outside/hardware/sysfiles.h"

namespace ostrel::hardware {

namespace {

// Walks a deb822 file stanza by stanza; `field` gets every "Name: value" line
// (continuation lines are skipped), `end` is called after every stanza.
template <typename Field, typename End>
void ReadStanzas(const std::string& path, Field field, End end) {
  std::ifstream in(path);
  std::string line;
  bool open = false;
  while (std::getline(in, line)) {
    if (Trim(line).empty()) {
      if (open) end();
      open = false;
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') continue;
    std::string_view key, value;
    if (!SplitField(line, ':', key, value)) continue;
    open = true;
    field(key, value);
  }
  if (open) end();
}

// "install ok installed", "hold ok installed": the last word is the state.
bool IsInstalled(std::string_view status) {
  auto last = status.rfind(' ');
  return status.substr(last == std::string_view::npos ? 0 : last + 1) == "installed";
}

std::set<std::string> AutomaticPackages(const std::string& root) {
  std::set<std::string> automatic;
  std::string name;
  bool isAuto = false;
  ReadStanzas(
      InRoot(root, "/var/lib/apt/extended_states"),
      [&](std::string_view key, std::string_view value) {
        if (key == "Package") name = value;
        else if (key == "Auto-Installed") isAuto = value == "1";
      },
      [&] {
        if (isAuto && !name.empty()) automatic.insert(name);
        name.clear();
        isAuto = false;
      });
  return automatic;
}

}  // namespace

std::vector<SoftwareInfo> GetSoftwareInfo(const std::string& root) {
  const std::set<std::string> automatic = AutomaticPackages(root);
  std::vector<SoftwareInfo> software;
  std::string name, status;
  ReadStanzas(
      InRoot(root, "/var/lib/dpkg/status"),
      [&](std::string_view key, std::string_view value) {
        if (key == "Package") name = value;
        else if (key == "Status") status = value;
      },
      [&] {
        if (!name.empty() && IsInstalled(status)) software.push_back({name, automatic.contains(name)});
        name.clear();
        status.clear();
      });
  // One name per package, also when it is installed for several architectures.
  std::sort(software.begin(), software.end(),
            [](const SoftwareInfo& a, const SoftwareInfo& b) { return a.name < b.name; });
  software.erase(std::unique(software.begin(), software.end(),
                             [](const SoftwareInfo& a, const SoftwareInfo& b) { return a.name == b.name; }),
                 software.end());
  return software;
}

}  // namespace ostrel::hardware
