// The page's PNG and GIF notes, read by our own walkers: its module links
// libpng and giflib to write, never to read (formats/note_walkers.h says
// why). The native builds' readers are png_note_native.cpp and
// gif_note_native.cpp.
#include <string>

#include "formats/flight_note.h"
#include "formats/gif.h"
#include "formats/note_walkers.h"
#include "formats/png.h"

namespace formats {

NoteFound ReadPngNote(PictureBytes& in, std::string* note) { return WalkPngNote(in, note); }

NoteFound ReadGifNote(PictureBytes& in, std::string* note) { return WalkGifNote(in, note); }

}  // namespace formats
