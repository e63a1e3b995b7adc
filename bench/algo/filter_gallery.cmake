# The filter gallery through the filter driver over an opaque RGBA 8-bit layer (8192 x 8192;
# QV_BENCH_SIDE=1024 for CI): Dry Brush (the quadrant filter) and Cutout on 16 threads against the same
# run on one thread, and the box mean the quadrant filter uses against cv::blur (BORDER_REPLICATE, the
# same box, on 1 and 16 threads each) when OpenCV is installed.
qv_bench(filter_gallery SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_gallery.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
