// The byte layouts of catalogue entries and history records (history.h gives
// the tables): writing them from items, and reading their fields back with
// every text bounded by its record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "outside/history/calendar.h"

namespace ostrel {

using RecordBytes = std::vector<std::uint8_t>;
using RecordView = std::span<const std::uint8_t>;

RecordBytes EncodeCatalogEntry(std::uint32_t number, std::uint32_t recordCount, const std::string& name,
                         const std::string& files);
RecordBytes EncodeHistoryRecord(std::uint32_t id, const HistoryItem& item);

// The null-terminated text at `at`, read no further than the end of `record`.
std::string RecordText(RecordView record, std::size_t at);
std::uint32_t RecordId(RecordView record);

}  // namespace ostrel
