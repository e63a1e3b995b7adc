# Surface region conversion, copy, unsharing and content bounds, with OpenCV's convertTo on the same
# data when installed.
qv_bench(raster SOURCES ${CMAKE_CURRENT_LIST_DIR}/raster_bench.cpp DEPS qv_raster TBB::tbb PEERS OPENCV)
