// The cancel question and progress sink that a pixel run below the engine sees, taken from the
// background job it runs in.
#pragma once

#include "algo/filter_control.hpp"
#include "engine/jobs.hpp"

namespace qv::edit {

// Cancelled when the job is; progress raises the job's fraction. `progress` outlives the run.
algo::FilterControl job_filter_control(engine::JobProgress& progress);

}  // namespace qv::edit
