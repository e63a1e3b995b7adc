/*
 * Decides from the parameters alone whether an adjustment can be treated as doing nothing. The
 * variant is dispatched to one overload per kind, and there is no catch-all, so a kind added to
 * Adjustment does not compile until it gets an answer here. Comparisons are exact: a tiny non-zero
 * amount, or a NaN, counts as a change.
 */
#include "doc/adjustment_identity.hpp"

#include <algorithm>

namespace qv::doc {

namespace {

bool identity_curve_points(const Curve& c) {
  // Matches CurveSpline, which passes values through when it has fewer than two points.
  if (c.size() < 2) return true;
  // Points are tested in stored order, so a diagonal stored from 1 down to 0 is not recognised.
  return c.front().input == 0 && c.back().input == 1 &&
         std::all_of(c.begin(), c.end(), [](const CurvePoint& p) { return p.input == p.output; });
}

}  // namespace

bool adjustment_is_identity(const Adjustment& adjustment) {
  struct Visit {
    bool operator()(const BrightnessContrast& a) const { return a.brightness == 0 && a.contrast == 0; }
    // Every entry is tested whatever the space: an Rgb record with an altered black entry is
    // reported as a change, although apply_levels reads black for Cmyk only.
    bool operator()(const Levels& a) const {
      return a.master.is_identity() && a.black.is_identity() &&
             std::all_of(a.per_channel.begin(), a.per_channel.end(), [](const LevelsChannel& c) { return c.is_identity(); });
    }
    bool operator()(const Curves& a) const {
      return identity_curve_points(a.master) && identity_curve_points(a.black) &&
             std::all_of(a.per_channel.begin(), a.per_channel.end(), identity_curve_points);
    }
    bool operator()(const Exposure& a) const { return a.exposure == 0 && a.offset == 0 && a.gamma == 1; }
    bool operator()(const Vibrance& a) const { return a.vibrance == 0 && a.saturation == 0; }
    bool operator()(const HueSaturation& a) const {
      return !a.colorize && a.hue == 0 && a.saturation == 0 && a.lightness == 0 &&
             std::all_of(a.ranges.begin(), a.ranges.end(),
                         [](const HueRange& r) { return r.hue == 0 && r.saturation == 0 && r.lightness == 0; });
    }
    // Copying the record's own preserve_luminosity into the reference leaves that flag out of the
    // comparison.
    bool operator()(const ColorBalance& a) const { return a == ColorBalance{{}, {}, {}, a.preserve_luminosity}; }
    // The default has monochrome off, so a monochrome mixer is not an identity even with the unit
    // matrix.
    bool operator()(const ChannelMixer& a) const { return a == ChannelMixer{}; }
    bool operator()(const ColorLookup& a) const { return !color_lookup_usable(a); }
    bool operator()(const SelectiveColor& a) const {
      return std::all_of(a.adjustments.begin(), a.adjustments.end(), [](const std::array<float, 4>& row) {
        return std::all_of(row.begin(), row.end(), [](float v) { return v == 0; });
      });
    }
    bool operator()(const BlackWhite&) const { return false; }
    bool operator()(const PhotoFilter&) const { return false; }
    bool operator()(const Invert&) const { return false; }
    bool operator()(const Posterize&) const { return false; }
    bool operator()(const Threshold&) const { return false; }
    bool operator()(const GradientMap&) const { return false; }
    bool operator()(const Unsupported&) const { return false; }
  };
  return std::visit(Visit{}, adjustment);
}

}  // namespace qv::doc
