#pragma once

#include <functional>
#include <optional>
#include <string>

// Where the toolkit gets its skin files and texts: the resource package and the string table,
// unless a reader or lookup set here stands in for them (tests hold skins in memory).
namespace uikit {

using SkinFileReader = std::function<std::optional<std::string>(const std::wstring& name)>;
// nullopt for a key the table does not hold.
using TextLookup = std::function<std::optional<std::wstring>(const std::wstring& key)>;

void setSkinFileReader(SkinFileReader reader);
void setTextLookup(TextLookup lookup);

// A host folder whose files stand in for skin files nothing else provides: beside a layout file
// opened by its host path. Empty turns it off.
void setLayoutFolder(std::string hostFolder);

// The reader's answer (readResourceFile without one), else `name` once more as a plain
// (Windows) file path, else the file of that name in the layout folder.
std::optional<std::string> readSkinFile(const std::wstring& name);

// "@key" becomes the table's text for key; an unknown key and any other text stay as written.
std::wstring resolveText(const std::wstring& text);

}  // namespace uikit
