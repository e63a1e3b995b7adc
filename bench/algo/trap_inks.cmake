# The ink trap over an 8192² CMYK plane at widths 1, 8 and 64, beside OpenCV's dilate of the same
# floats with the same square when installed, 16 threads each.
qv_bench(trap_inks SOURCES ${CMAKE_CURRENT_LIST_DIR}/trap_inks.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
