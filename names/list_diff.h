// Where each record of a list file stands in the editor (its category and
// entry number), and the comparison of two lists by those places.
#pragma once

#include <string>
#include <vector>

#include "names/name_list.h"
#include "settings/link_settings.h"

namespace namelor {

// One place of the list file of a model: a category entry and its record,
// or a record that no category lists (Category empty, Entry -1).
struct RecordPlace {
  std::string Category;  // the editor's tab caption ("датчики"), UTF-8
  int Entry = -1;        // the entry number the editor's list shows
  int Record = 0;
  int CodeRecord = -1;   // on the desktop: the record of the entry's code
};

// Every record 0..N-1 of the model's list file once, in record order; each
// under the first category that lists it, the general "все архивы" tab only
// for a record no single archive tab lists. The desktop's code records are
// given with their entries rather than on their own.
std::vector<RecordPlace> PlacesOf(DeviceModel model);

struct NameDifference {
  RecordPlace Place;
  std::string Left, Right;          // Windows-1251 names
  std::string LeftCode, RightCode;  // desktop codes in hexadecimal ("0A 1B")
};

// The places whose names (or desktop codes) differ between two lists; names
// are compared by their length and characters (SameName).
std::vector<NameDifference> DiffLists(const NameList& left, const NameList& right, DeviceModel model);

// One line per difference, UTF-8:
//   "датчики 05 (запись 5): «Т подачи» -> «Т обратки»"
std::string FormatDifference(const NameDifference& d);

// The hexadecimal of a record's text ("0A 1B"), empty for an empty record.
std::string CodeHex(const NameRecord& record);

}  // namespace namelor
