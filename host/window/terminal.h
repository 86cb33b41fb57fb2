// The terminal the viewer was started from: one key in raw mode without
// echo, with the terminal restored on every way out.
#pragma once

namespace host {

// Waits for one key on standard input and returns its first byte: in raw
// mode without echo when it is a terminal (after one line on standard
// error saying so), else one byte as it stands; end
// of input counts as a key (returns -1). A signal (SIGINT, SIGTERM, SIGHUP)
// during the wait returns -2 with the terminal restored.
int ReadTerminalKey();

// Puts the terminal back as it was if ReadTerminalKey changed it.
void RestoreTerminal();

}  // namespace host
