// Folder search: turns folders and file masks into the full paths of the matching files.
#pragma once

#include <string>

#include "runtime/Classes.h"

// Spec: parts separated by ";". A part whose last component has an extension (its last "." comes
// after its last "/") is a mask such as "/pics/a?c.gif"; any other part, and every part ending in
// "/", is a folder searched once for each of the ";"-separated extensions (without dots, in that
// order). Matches are appended to list as folder + name, in the order found; nothing in list is
// touched. Empty parts are skipped.
void CollectFiles(const std::string& spec, const std::string& extensions, bool recurse, TStringList& list);

// Appends every ordinary file of folder (and of its subfolders, depth first, when recurse) whose
// name matches mask; each folder's entries come in byte order of their names. Hidden entries (a
// name starting with ".") are left out, files and folders alike. A folder that is missing,
// unreadable or vanishes contributes nothing; a folder reached again through a link is not walked
// twice, and a link to a file that the walk lists anyway is not listed again.
void SearchFolder(const std::string& folder, const std::string& mask, bool recurse, TStringList& list);

// Position-by-position wildcard test: "?" matches one character; "*" matches the rest, but only
// where name still has a character at its position; other characters must be equal byte for byte.
bool MatchMask(const std::string& pattern, const std::string& name);
