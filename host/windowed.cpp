// A windowed host's own features: the next free names, F12's picture, F9's
// clip and the title's clip time (host/windowed.h).
#include "host/windowed.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <utility>

#include "formats/atomic_file.h"
#include "formats/png.h"
#include "pc/machine.h"

namespace host {

WindowFeatures::WindowFeatures(const std::vector<std::string>& run_outputs,
                               std::function<void(const std::string&)> show_title)
    : show_title_(std::move(show_title)) {
  for (const std::string& output : run_outputs) {
    run_outputs_.push_back(formats::ResolvedTarget(output));
  }
}

std::string WindowFeatures::Title() {
  return "plasmascape \xE2\x80\x94 seed " + std::to_string(pc::LastSeed());
}

// The first name `format` makes from *number on that is neither a file
// already nor one of the files the run writes itself (--gif,
// --screenshot), which appear only at its end.
std::string WindowFeatures::NextFreeName(const char* format, int* number) const {
  for (;; ++*number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, *number);
    std::error_code ec;
    if (std::filesystem::exists(buf, ec)) continue;
    if (std::find(run_outputs_.begin(), run_outputs_.end(), formats::ResolvedTarget(buf)) ==
        run_outputs_.end()) {
      return buf;
    }
  }
}

void WindowFeatures::WriteScreenshot(const std::uint8_t* pixels, const std::uint8_t* palette) {
  const std::string name = NextFreeName("plasmascape-%04d.png", &shot_number_);
  std::string error;
  if (!formats::WriteFramePng(name, pixels, palette, &error)) {
    pc::ReportError(error + "; the flight goes on");
    return;
  }
  ++shot_number_;
  std::cerr << name << std::endl;
}

void WindowFeatures::FrameShown(std::uint32_t pass, const std::uint8_t* pixels,
                                const std::uint8_t* palette) {
  if (!clip_.recording()) return;
  if (!clip_.Add(pass, pixels, palette)) {
    FinishClip();  // says why
    return;
  }
  ShowClipTime();
}

void WindowFeatures::ToggleClip() {
  if (clip_.recording()) {
    FinishClip();
    return;
  }
  const std::string name = NextFreeName("plasmascape-%04d.gif", &clip_number_);
  std::string error;
  if (!clip_.Start(name, &error)) {
    pc::ReportError(error);
    return;
  }
  title_ = Title();
  ShowClipTime();
}

void WindowFeatures::FinishClip() {
  if (!clip_.recording()) return;
  std::string error;
  if (clip_.Stop(&error)) {
    ++clip_number_;
    std::cerr << clip_.path() << std::endl;
  } else {
    pc::ReportError(error);
  }
  show_title_(title_);
  rec_title_.clear();
}

// The title with "● REC m:ss", the clip's length so far, shown only when
// it changes.
void WindowFeatures::ShowClipTime() {
  const std::uint64_t seconds = clip_.frames() / 70;
  char rec[48];
  std::snprintf(rec, sizeof rec, " \u25CF REC %llu:%02u",
                static_cast<unsigned long long>(seconds / 60), static_cast<unsigned>(seconds % 60));
  const std::string title = title_ + rec;
  if (title == rec_title_) return;
  show_title_(title);
  rec_title_ = title;
}

}  // namespace host
