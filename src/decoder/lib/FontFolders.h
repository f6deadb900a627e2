#pragma once

#include <QStringList>

// The folders Poppler draws the text of a PDF whose fonts are not embedded
// from: those fontconfig keeps fonts and its caches in, its configuration,
// and Poppler's data (character maps). The confined decoder may read these
// and no other files.
namespace FontFolders {

// Loads fontconfig's configuration and the caches of every font it knows, so
// that finding a font in the confined decoder reads no more than the font.
void preload();
// The folders that exist, each once.
QStringList all();

} // namespace FontFolders
