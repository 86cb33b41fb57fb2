// The console key wait on Windows. On a console, its input is read one
// key press at a time without line editing or echo while the wait is
// pending, and its mode is put back before the wait returns and at exit;
// the wait says on standard error what it waits for. Ctrl+C keeps its
// meaning (the console's control handler, host/signals_windows.cpp), and
// ends the wait as the other run-ending events do: the wait looks at them
// every 50 ms. Standard input that is a pipe or a file gives one byte as
// it stands; end of input counts as a key.
#include <windows.h>

#include <cstdlib>
#include <iostream>

#include "host/host.h"
#include "host/window/terminal.h"

namespace host {
namespace {

constexpr DWORD kLook = 50;  // ms between looks at the run's signals

struct ConsoleState {
  DWORD saved = 0;
  bool raw = false;
  bool atexit_registered = false;
};

ConsoleState& C() {
  static ConsoleState state;
  return state;
}

void RestoreAtExit() { RestoreTerminal(); }

void EnterRawMode(HANDLE in) {
  ConsoleState& c = C();
  if (GetConsoleMode(in, &c.saved) == 0) return;
  if (!c.atexit_registered) {
    std::atexit(RestoreAtExit);
    c.atexit_registered = true;
  }
  const DWORD raw = (c.saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                    ENABLE_PROCESSED_INPUT;
  if (SetConsoleMode(in, raw) != 0) c.raw = true;
}

bool IsModifier(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
         key == VK_LWIN || key == VK_RWIN || key == VK_NUMLOCK || key == VK_SCROLL;
}

// A key pressed on the console: its character's first byte (0 for a key
// without one), -2 for a run-ending event.
int ReadConsoleKey(HANDLE in) {
  for (;;) {
    if (PendingSignal() != 0) return -2;
    if (WaitForSingleObject(in, kLook) != WAIT_OBJECT_0) continue;
    INPUT_RECORD record{};
    DWORD n = 0;
    if (ReadConsoleInputW(in, &record, 1, &n) == 0) return -1;
    if (n == 0 || record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown || IsModifier(key.wVirtualKeyCode)) continue;
    const wchar_t c = key.uChar.UnicodeChar;
    if (c < 0x80) return c;
    // The character's UTF-8 lead byte, as a terminal would send first.
    return c < 0x800 ? 0xC0 | (c >> 6) : 0xE0 | (c >> 12);
  }
}

// One byte of a pipe or a file, or -1 at its end.
int ReadByte(HANDLE in) {
  if (GetFileType(in) == FILE_TYPE_PIPE) {
    for (;;) {
      if (PendingSignal() != 0) return -2;
      DWORD available = 0;
      if (PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) == 0) return -1;
      if (available > 0) break;
      Sleep(kLook);
    }
  }
  unsigned char byte = 0;
  DWORD n = 0;
  if (ReadFile(in, &byte, 1, &n, nullptr) == 0 || n != 1) return -1;
  return byte;
}

}  // namespace

int ReadTerminalKey() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return -1;
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode) == 0) return ReadByte(in);
  // Standard output keeps exactly the program's own texts.
  std::cerr << "press any key to fly; Escape ends the flight" << std::endl;
  FlushConsoleInputBuffer(in);
  EnterRawMode(in);
  const int key = ReadConsoleKey(in);
  RestoreTerminal();
  return key;
}

void RestoreTerminal() {
  ConsoleState& c = C();
  if (!c.raw) return;
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), c.saved);
  c.raw = false;
}

}  // namespace host
