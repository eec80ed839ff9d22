// A profile store in memory, for tests: values as text by "section/name",
// and how each was last written.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "console/core/profile.h"

namespace ostrel::testing {

class MemoryProfileStore final : public ProfileStore {
 public:
  struct Value {
    std::string text;
    bool isInt = false;
    bool operator==(const Value&) const = default;
  };

  std::optional<std::string> Read(std::string_view section, std::string_view name) override {
    auto it = values.find(Key(section, name));
    if (it == values.end()) return std::nullopt;
    return it->second.text;
  }
  bool WriteString(std::string_view section, std::string_view name, std::string_view value) override {
    values[Key(section, name)] = {std::string(value), false};
    return true;
  }
  bool WriteInt(std::string_view section, std::string_view name, int value) override {
    values[Key(section, name)] = {std::to_string(value), true};
    return true;
  }

  static std::string Key(std::string_view section, std::string_view name) {
    return std::string(section) + "/" + std::string(name);
  }

  std::map<std::string, Value> values;
};

// Sets the store for one test and none again after it.
class ProfileStoreScope {
 public:
  explicit ProfileStoreScope(ProfileStore* store) { SetProfileStore(store); }
  ~ProfileStoreScope() { SetProfileStore(nullptr); }
  ProfileStoreScope(const ProfileStoreScope&) = delete;
  ProfileStoreScope& operator=(const ProfileStoreScope&) = delete;
};

}  // namespace ostrel::testing
