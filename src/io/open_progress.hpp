// The caller's view of a long open: asked at each step whether to stop, told the fraction done.
#pragma once

#include <functional>

namespace qv::io {

struct OpenProgress {
  std::function<bool()> cancelled;
  std::function<void(double)> progress;
  bool cancel_requested() const { return cancelled && cancelled(); }
  void report(double fraction) const {
    if (progress) progress(fraction);
  }
};

}  // namespace qv::io
