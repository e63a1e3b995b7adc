// The stage list between two profiles: each profile's half (device values to the PCS and back) for a
// rendering intent, the connection between the halves (PCS conversion, absolute-intent white scaling,
// black-point compensation), and the black point of a profile.
#pragma once

#include <vector>

#include "base/expected.hpp"
#include "cms/error.hpp"
#include "cms/pipeline.hpp"
#include "cms/profile.hpp"

namespace qv::cms {

// One profile's half of a conversion, ending (or starting) in real PCS units.
struct PcsHalf {
  std::vector<Stage> stages;
  bool pcs_is_lab = false;
};

base::expected<PcsHalf, IccError> device_to_pcs_stages(const Profile& profile, RenderingIntent intent);
base::expected<PcsHalf, IccError> pcs_to_device_stages(const Profile& profile, RenderingIntent intent);

// Y of the profile's black point, clamped into 0..0.5.
base::expected<double, IccError> detect_black_point(const Profile& profile, RenderingIntent intent);

// Source half, connection, destination half. The caller wraps the list in a Pipeline with inputs =
// channel_count of the source space and outputs = stage_list_outputs.
base::expected<std::vector<Stage>, IccError> build_transform_pipeline(const Profile& source,
                                                                      const Profile& destination,
                                                                      RenderingIntent intent,
                                                                      bool black_point_compensation);

}  // namespace qv::cms
