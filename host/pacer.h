// The retrace's timing for a host with a real clock (the window, the page):
// retraces begin on a fixed grid t0 + k x period of whatever clock the host
// has, so the rate never drifts however long a pass takes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace host {

class RetracePacer {
 public:
  // The grid's origin and period, in the host clock's units.
  void Start(double t0, double period) {
    t0_ = t0;
    period_ = period;
    k_ = 0;
  }

  // When the next retrace begins, for a wait that starts at `now`: the grid
  // point after the one last waited for; or, when that has already passed
  // (the pass came late), `now` itself: the retrace due has begun and the
  // wait ends at once. Retraces begun before it are dropped: the grid
  // resumes at the latest point begun.
  double Next(double now) {
    ++k_;
    const double deadline = t0_ + period_ * static_cast<double>(k_);
    if (deadline > now) return deadline;
    k_ = std::max(k_, static_cast<std::int64_t>(std::floor((now - t0_) / period_)));
    return now;
  }

 private:
  double t0_ = 0;
  double period_ = 1;
  std::int64_t k_ = 0;
};

}  // namespace host
