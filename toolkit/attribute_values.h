#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/geometry.h"

// Readers of the skin's attribute value formats. Garbage never fails: missing numbers read as 0,
// as the toolkit has always been lenient with hand-written skins, and every number is kept
// within plus or minus a million.
namespace uikit {

int parseInt(std::wstring_view text);
UiSize parseSize(std::wstring_view text);
UiRect parseRect(std::wstring_view text);
bool parseBool(std::wstring_view text);
// "#AARRGGBB" (also without "#"); six digits mean an opaque colour.
std::optional<UiColor> parseColor(std::wstring_view text);

// name="value" pairs of a Default entry's attribute text, in order.
std::vector<std::pair<std::wstring, std::wstring>> parseAttributeList(std::wstring_view text);

bool equalsNoCase(std::wstring_view a, std::wstring_view b);
bool containsNoCase(std::wstring_view text, std::wstring_view part);

}  // namespace uikit
