# A timeline step that shows the current frame in a video layer: 8192² footage against 256² footage
# (the target: within 1.1 ×, since frames share their tiles). No peer library does this.
qv_bench(video SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_bench.cpp DEPS qv_commands TBB::tbb)
