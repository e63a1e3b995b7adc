# The warp commands through the dispatcher on a 4096² RGBA8 layer: a six-stroke Liquify (field replay,
# full-resolution render and commit) and a two-plane Perspective Warp. Each run is undone untimed. Beside
# each, its algorithm called directly on the same surface; no peer library has either warp.
qv_bench(warp_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/warp_commands.cpp DEPS qv_commands TBB::tbb)
