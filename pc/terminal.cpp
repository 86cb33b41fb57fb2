/*
 * No terminal is touched here: a key read returns -1 at once, without waiting.
 */
#include "pc/terminal.h"

namespace pc {
int ReadTerminalKey() { return -1; }
void RestoreTerminal() {}
}  // namespace pc
