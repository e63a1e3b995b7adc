# The whole-area adjustments and Multichannel on 8192 x 8192 RGBA8: Replace Color over a half selection
# beside its kernel with the region read and write alone, the HDR tone map beside the same map on one
# thread, and the direct Multichannel conversion beside a memcpy of the planes it writes.
qv_bench(tone_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/tone_commands.cpp DEPS qv_commands TBB::tbb)
