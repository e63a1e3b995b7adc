# Lens correction of an 8192² RGBA8 layer (generic 24 mm profile, fringe and vignette sliders, a small
# rotation) on the pool, beside the same render confined to one thread: the ratio is the parallel gain.
qv_bench(lens_correction SOURCES ${CMAKE_CURRENT_LIST_DIR}/lens_correction.cpp DEPS qv_cmd_correct TBB::tbb)
