# Rank and distort filter kernels over a 4096 x 4096 RGBA float image cut into the driver's 256-pixel
# tiles: Median of radius 5 (beside OpenCV's 8-bit medianBlur of an 11 x 11 window when installed),
# Minimum (round radius 5, beside OpenCV's erode with the same disc when installed), and Twirl.
qv_bench(filter_distort SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_distort.cpp DEPS qv_algo PEERS OPENCV)
