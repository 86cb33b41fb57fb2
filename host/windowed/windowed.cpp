// A windowed host's own features: the next free names (reserved when
// chosen), F12's picture, F9's and Shift+F9's clips and the title's clip
// time (host/windowed/windowed.h).
#include "host/windowed/windowed.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <system_error>
#include <utility>

#include "formats/flight_note.h"
#include "formats/png.h"
#include "os/atomic_file.h"
#include "pc/machine.h"

namespace host {

// F9's clip: its output, opened on the flight's thread (a name that
// cannot be written is told at once), and what the worker feeds it.
struct WindowFeatures::Saving {
  std::string path;
  std::unique_ptr<formats::FrameSink> sink;
  PassRange range;
  std::vector<FrameRing::Run> runs;
  std::uint16_t seed = 0;
  std::vector<formats::KeyEvent> flight;  // up to the clip's last pass
  // Set by the worker, once the rest is.
  std::atomic<bool> done{false};
  bool ok = false;
  std::string error;

  // On the worker: every pass of the range, as the headless replay would
  // give them, then the file.
  void Make() {
    if (FrameRing::Feed(runs, range.first, range.last, sink.get(), &error)) {
      sink->SetFlight(seed, flight);
      ok = sink->Finish(&error);
    } else if (!sink->Failed(&error)) {
      error = "cannot save " + path + ": " + error + "; the flight goes on";
    }
    runs.clear();
    sink.reset();  // one not finished is abandoned
    done.store(true, std::memory_order_release);
  }
};

WindowFeatures::WindowFeatures(const std::vector<std::string>& run_outputs,
                               const std::vector<formats::KeyEvent>& flight,
                               std::function<void(const std::string&)> show_title, SavedClips saved)
    : flight_(flight), show_title_(std::move(show_title)), saved_(std::move(saved)),
      ring_(static_cast<std::uint32_t>(70 * std::max(1, saved_.seconds))) {
  for (const std::string& output : run_outputs) {
    run_outputs_.push_back(os::ResolvedTarget(output));
  }
}

WindowFeatures::~WindowFeatures() {
  if (worker_) worker_->Wait();
}

std::string WindowFeatures::Title() {
  return "plasmascape \xE2\x80\x94 seed " + std::to_string(pc::LastSeed());
}

// The first name `format` makes from *number on that is not one of the
// files the run writes itself (--gif, --screenshot, which appear only at
// its end), made there at once as an empty file (os::ReserveName), so
// that no other use in this window, nor another program in this folder,
// takes it meanwhile. A name anything has already (a file, a link, even one
// that leads nowhere) is passed over. "" with *error when no name can be
// made.
std::string WindowFeatures::ReserveNextName(const char* format, int* number,
                                            std::string* error) const {
  constexpr int kTries = 100000;
  for (int tried = 0; tried < kTries; ++tried, ++*number) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, *number);
    if (std::find(run_outputs_.begin(), run_outputs_.end(), os::ResolvedTarget(buf)) !=
        run_outputs_.end()) {
      continue;
    }
    std::string reason;
    switch (os::ReserveName(buf, &reason)) {
      case os::Reservation::kMade:
        return buf;
      case os::Reservation::kTaken:
        continue;
      case os::Reservation::kFailed:
        *error = os::CannotWrite(buf, reason, kAdvice);
        return "";
    }
  }
  *error = "cannot write " + std::string(format).substr(0, 12) +
           "-NNNN here: every name is taken; " + kAdvice;
  return "";
}

void WindowFeatures::WriteScreenshot(const std::uint8_t* pixels, const std::uint8_t* palette) {
  std::string error;
  const std::string name = ReserveNextName("plasmascape-%04d.png", &shot_number_, &error);
  if (name.empty()) {
    pc::ReportError(error);
    return;
  }
  formats::PngOptions options;
  options.advice = kAdvice;
  const std::uint32_t pass = pc::Retraces() == 0 ? 0 : pc::Retraces() - 1;
  const std::string note = formats::FrameFlightNote(pc::LastSeed(), flight_, pass);
  if (!formats::WriteFramePng(name, pixels, palette, &error, options, note)) {
    os::ReleaseName(name);
    pc::ReportError(error);
    return;
  }
  ++shot_number_;
  std::cerr << name << std::endl;
}

void WindowFeatures::SaveLastSeconds(std::uint16_t seed,
                                     const std::vector<formats::KeyEvent>& flight,
                                     std::uint32_t passes, int seconds, int scale) {
  if (saving_) {
    pc::ReportError("the last clip is still being saved; press F9 again when it is written");
    return;
  }
  if (passes == 0) {
    pc::ReportError("no frame has been shown yet; fly first");
    return;
  }
  auto saving = std::make_shared<Saving>();
  std::string error;
  saving->path = ReserveNextName(("plasmascape-%04d" + saved_.extension).c_str(), &clip_number_,
                                 &error);
  if (saving->path.empty()) {
    pc::ReportError(error);
    return;
  }
  saving->range = LastSeconds(passes, seconds);
  const formats::SinkKind* kind = formats::ClipKindOfFile(saving->path);
  formats::SinkOptions options;
  options.advice = kAdvice;
  options.scale = scale;
  if (saved_.rate != 0) options.rate = saved_.rate;
  options.first_pass = saving->range.first;
  options.last_pass = saving->range.last;
  saving->sink = kind->open(saving->path, options, &error);
  if (!saving->sink) {
    os::ReleaseName(saving->path);
    pc::ReportError(error);
    return;
  }
  ++clip_number_;  // taken: the worker makes it
  saving->runs = ring_.Runs(saving->range.first, saving->range.last);
  saving->seed = seed;
  for (const formats::KeyEvent& e : flight) {
    if (e.pass > saving->range.last) break;
    saving->flight.push_back(e);
  }
  saving_ = saving;
  if (!worker_) worker_ = std::make_unique<os::WorkerPool>(1, 1);
  worker_->Submit([saving] { saving->Make(); });
  if (!clip_.recording()) title_ = Title();
  ShowClipTime();
}

void WindowFeatures::SavingEnded(bool wait) {
  if (!saving_) return;
  if (wait) worker_->Wait();
  if (!saving_->done.load(std::memory_order_acquire)) return;
  if (saving_->ok) {
    std::cerr << saving_->path << std::endl;
  } else {
    os::ReleaseName(saving_->path);
    pc::ReportError(SaveFailure(saving_->path, saving_->error));
  }
  saving_.reset();
  ShowClipTime();
}

std::string SaveFailure(const std::string& path, const std::string& error) {
  if (error.find(std::strerror(ENOSPC)) != std::string::npos) {
    return "cannot save " + path +
           ": the disk is full; free some space, then press F9 again; the flight goes on";
  }
  return error;
}

void WindowFeatures::Finish() {
  FinishClip();
  SavingEnded(true);
}

void WindowFeatures::FrameShown(std::uint32_t pass, const std::uint8_t* pixels,
                                const std::uint8_t* palette) {
  ring_.Add(pass, pixels, palette);
  SavingEnded(false);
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
  std::string error;
  const std::string name = ReserveNextName(("plasmascape-%04d" + saved_.extension).c_str(),
                                           &clip_number_, &error);
  if (name.empty()) {
    pc::ReportError(error);
    return;
  }
  if (!clip_.Start(name, saved_.scale, saved_.rate, &error)) {
    os::ReleaseName(name);
    pc::ReportError(error);
    return;
  }
  title_ = Title();
  ShowClipTime();
}

void WindowFeatures::FinishClip() {
  if (!clip_.recording()) return;
  std::string error;
  clip_.SetFlight(pc::LastSeed(), flight_);
  if (clip_.Stop(&error)) {
    ++clip_number_;
    std::cerr << clip_.path() << std::endl;
  } else {
    os::ReleaseName(clip_.path());
    pc::ReportError(error);
  }
  ShowClipTime();
}

// The title with "● REC m:ss", the clip's length so far, and " ● SAVING"
// while F9's clip is made; shown only when it changes.
void WindowFeatures::ShowClipTime() {
  std::string title = title_;
  if (clip_.recording()) {
    const std::uint64_t seconds = clip_.frames() / 70;
    char rec[48];
    std::snprintf(rec, sizeof rec, " \u25CF REC %llu:%02u",
                  static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
    title += rec;
  }
  if (saving_) title += " \u25CF SAVING";
  if (title == rec_title_) return;
  show_title_(title);
  rec_title_ = title;
}

}  // namespace host
