# Panorama registration kernels on 16 threads: the corner response of a 3840 x 2160 plane, the radius-2
# box blur of that plane and the matching of two sets of 800 descriptors, each beside OpenCV's Sobel with
# two 3 x 3 box filters, blur (replicated border) and brute-force Hamming knnMatch (k 2) when installed.
qv_bench(panorama_features SOURCES ${CMAKE_CURRENT_LIST_DIR}/panorama_features.cpp DEPS qv_algo TBB::tbb)
if(TARGET PkgConfig::PEER_OPENCV)
  target_link_libraries(bench_panorama_features PRIVATE PkgConfig::PEER_OPENCV)
  target_compile_definitions(bench_panorama_features PRIVATE QV_PEER_OPENCV=1)
endif()
