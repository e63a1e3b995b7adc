# The warp commands through the dispatcher on a 4096² RGBA8 layer: a six-stroke Liquify (field replay,
# full-resolution render and commit) and a two-plane Perspective Warp. Each run is undone untimed. No
# peer library has either command, so nothing is compared.
qv_bench(warp_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/warp_commands.cpp DEPS qv_commands TBB::tbb)
