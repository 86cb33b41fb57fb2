// The key-script parser on any text: either a script, whose events are in
// pass order and which reads back the same after formatting, or one error
// of the form "line N: ..." on one short line, N within the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/keyscript.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  formats::KeyScript script;
  std::string error;
  if (formats::ParseKeyScript(text, &script, &error)) {
    Check(std::is_sorted(
        script.events.begin(), script.events.end(),
        [](const formats::KeyEvent& a, const formats::KeyEvent& b) { return a.pass < b.pass; }));
    const std::string again = formats::FormatKeyScript(script.seed.value_or(0), script.events);
    formats::KeyScript reread;
    std::string reread_error;
    Check(formats::ParseKeyScript(again, &reread, &reread_error));
    Check(reread.events == script.events);
    Check(reread.seed == script.seed.value_or(0));
    return 0;
  }
  Check(error.rfind("line ", 0) == 0);
  Check(error.find('\n') == std::string::npos);
  Check(error.size() < 200);
  const std::size_t colon = error.find(':');
  Check(colon != std::string::npos && colon > 5);
  const std::string number = error.substr(5, colon - 5);
  Check(!number.empty() && number.size() < 20 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
  const std::size_t line = std::stoull(number);
  const auto newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  Check(line >= 1 && line <= newlines + 1);
  return 0;
}
