# Filter kernels: the Gaussian blur at radius 10 and the Unsharp Mask over 4096 x 4096 RGBA float, as
# one tile and cut into driver-sized tiles, on 1 and 16 threads, with OpenCV's GaussianBlur (and its
# blur-and-weigh unsharp mask) on the same pixels when installed.
qv_bench(filter_kernels SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_kernels.cpp DEPS qv_algo PEERS OPENCV)
