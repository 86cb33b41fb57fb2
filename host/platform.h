// What one platform implements: only what is its own. Its screen, its
// clock, its events, its console; what happens around every retrace is
// the Host's (host/host.h), written once for all of them. A new platform is
// one file implementing this and one row in the build's table of platforms
// (host/platforms_*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/host.h"

namespace host {

class Platform {
 public:
  virtual ~Platform() = default;

  // The display side of the mode switch: mode 13h shows video memory, the
  // text mode the console again. Video memory and the palette are already
  // set as the switch leaves them.
  virtual void SetVideoMode(std::uint8_t mode) = 0;

  // Waits for the next retrace on the platform's clock (never spinning a
  // core): presents video memory first where there is a screen, and
  // handles the platform's events meanwhile, its keys through Host::Send.
  virtual void WaitForRetrace() = 0;

  // Time since the machine started: `count` units of which `per_second`
  // make a second.
  struct Time {
    std::int64_t count = 0;
    std::int64_t per_second = 1;
  };
  virtual Time Now() = 0;

  // The console key wait: the key's character.
  virtual int GetKey() = 0;

  // Once after each frame shown (the window's clip, its title).
  virtual void FrameShown() {}

  // The frame the run ends on, once the frame loop has ended: the one the
  // last pass drew (kScreenBytes palette indices), which no pass flips to
  // video memory, and which --screenshot writes: a screenshot's flight
  // flown again ends on it (the page shows it then).
  virtual void LastFrame(const std::uint8_t* /*pixels*/) {}

  // Whether the user has ended the run: the window closed.
  virtual bool Closed() const { return false; }

  // Whether the platform could not go on (the display went away), which it
  // has said on standard error: the run ends as when closed, with exit
  // status 1.
  virtual bool Failed() const { return false; }

  // Whether the run's pass limit (Config::frames) applies: the virtual
  // clock's runs.
  virtual bool CountsPasses() const { return false; }

  // Whether the flight is kept whatever the run writes (the page shares
  // it).
  virtual bool KeepsFlight() const { return false; }

  // Closes what the platform opened (window, terminal state). Safe to call
  // more than once and from a failure path.
  virtual void Shutdown() {}
};

// One row of the build's table of platforms.
struct PlatformKind {
  Display display;
  // The platform, given the host it serves; null with *error (one line).
  std::unique_ptr<Platform> (*make)(Host& host, std::string* error);
};

// The platforms this build has (host/platforms_*.cpp), and the one a run
// without --headless gets.
std::span<const PlatformKind> BuildPlatforms();
// The first row is the display a run without --headless gets.

}  // namespace host
