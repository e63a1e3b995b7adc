/*
 * Adapts a job's progress object into two callbacks, one polling cancellation, one reporting
 * fractions.
 */
#include "edit/pixels/job_control.hpp"

namespace qv::edit {

algo::FilterControl job_filter_control(engine::JobProgress& progress) {
  return {[&progress] { return progress.cancelled(); },
          [&progress](float t) { engine::report_job_progress(progress, t, {}); }};
}

}  // namespace qv::edit
