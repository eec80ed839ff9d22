// The query sheet's seven pages as data: their fields (one per criterion),
// labels, lists and defaults, and the checks a page runs when the user
// leaves it. The windows lay the pages out from this table; the decisions
// are made here.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/core/controls/artwork.h"
#include "console/inventory/querycriteria.h"

namespace ostrel {

enum class QueryFieldKind { Edit, Combo };
enum class QueryCheck { None, Count, Decimal };

struct QueryField {
  int criterion;
  QueryFieldKind kind;
  const char* label;
  const char* unit = nullptr;       // shown after the field ("MHz", "GB", ...)
  std::span<const char* const> items = {};  // a combo's list
  bool enabled = true;
  bool digitsOnly = false;          // only digits may be typed
  bool sorted = false;              // a combo whose list is kept sorted
  QueryCheck check = QueryCheck::None;
  const char* message = nullptr;    // shown when the check fails
  const char* heading = nullptr;    // a sub-heading placed before the field
  bool sameRow = false;             // beside the previous field, not under it
};

struct QueryPage {
  const char* caption;
  const char* title;
  std::span<const QueryField> fields;  // in the order the page checks them
  Artwork icon;                        // shown beside the title
};

inline constexpr int kQueryPageCount = 7;
const std::array<QueryPage, kQueryPageCount>& QueryPages();

// A field's value when its page is reset: "*", or "0" for the up time's
// hours and minutes.
std::string QueryFieldDefault(int criterion);
void ResetQueryPage(const QueryPage& page, QueryCriteria& criteria);
void ResetQueryPages(QueryCriteria& criteria);

// Count: "*" or digits. Decimal: "*" or digits with at most one ".", not
// last. Both take the text already stripped.
bool IsCountOrAny(std::string_view text);
bool IsDecimalOrAny(std::string_view text);

struct QueryCheckFailure {
  int criterion;
  const char* message;
};
// Strips the page's checked fields of blanks at both ends (they keep the
// stripped value) and checks them in order: the first that fails.
std::optional<QueryCheckFailure> CheckQueryPage(const QueryPage& page, QueryCriteria& criteria);

// The query box of the result dialog: each criterion that is not "*" under
// its group's heading, as the criteria were normalised for the query.
std::string QueryCriteriaText(const QueryCriteria& criteria);

}  // namespace ostrel
