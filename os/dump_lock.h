// The frame dump's folder lock, which keeps a second run from writing
// frames into the same folder: the system's own part in
// dump_lock_${PS_OS}.cpp.
#pragma once

#include <string>

namespace os {

// Takes the folder's lock until UnlockDumpFolder is given the number
// returned (a file system without locks lets it go without one); -1 with
// *error ("another run is writing frames to it", or the system's words
// when the folder cannot be opened).
int LockDumpFolder(const std::string& folder, std::string* error);
void UnlockDumpFolder(int lock);

}  // namespace os
