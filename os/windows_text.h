// Text at the edge of the Windows API: the program's strings are UTF-8,
// the system's wide calls take UTF-16; and the system's error codes as the
// C library's errno values, so that a message reads as it does elsewhere
// ("No such file or directory").
#pragma once

#include <string>
#include <string_view>

namespace os {

// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
std::wstring Utf16(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);

// The errno value nearest to a Win32 error code (GetLastError()); EIO
// for one without a near value.
int ErrnoOf(unsigned long win32_error);

}  // namespace os
