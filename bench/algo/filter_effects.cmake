# The pixelate, distort, blur and video kinds through the filter driver over an RGBA 8-bit layer
# (8192 x 8192; QV_BENCH_SIDE=1024 for CI) on 16 threads, with their OpenCV peers on the same pixels
# when installed: filter2D with the same normalised kernel, remap with the same map, box passes for the
# tilt-shift levels, the guided filter of ximgproc, memcpy for the per-pixel colour kinds.
qv_bench(filter_effects SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_effects.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
