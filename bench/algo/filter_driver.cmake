# The filter driver end to end: a Gaussian blur of radius 5 over an 8192 x 8192 RGBA 8-bit layer
# surface through apply_filter_to_surface (reads, kernels, write-back into tiles) on 1 and 16 threads,
# with OpenCV's three box passes of the same premultiplied pixels as an interleaved 8-bit buffer when
# installed.
qv_bench(filter_driver SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_driver.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
