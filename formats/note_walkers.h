// The flight notes of a PNG and a GIF found by walking the file's chunks
// and blocks ourselves, needing neither libpng's reading nor giflib's:
// the page's readers (notes_web.cpp), where those would add about 25 KB
// of gzip to the module the first visit loads. Natively the libraries
// read the notes (png_note_native.cpp, gif_note_native.cpp); these are
// compiled there too, for the fuzzers and the tests that hold the two
// readers to the same outcomes.
#pragma once

#include <string>

#include "formats/flight_note.h"

namespace formats {

// PNG, from its signature: the zTXt chunk with our keyword, its CRC
// checked and its text inflated; every other chunk passed over unread.
NoteFound WalkPngNote(PictureBytes& in, std::string* note);

// GIF, from its signature: the comment extension that begins with the
// check line, its sub-blocks joined; every other block passed over.
NoteFound WalkGifNote(PictureBytes& in, std::string* note);

}  // namespace formats
