# Panorama kernels on 16 threads: the corner response of a 3840 x 2160 plane, its radius-2 box blur, the
# matching of two sets of 800 descriptors, pyramid halving and enlargement at 8192 x 8192 and a four-image
# multi-band blend, beside OpenCV (Sobel with box filters, blur, Hamming knnMatch, pyrDown, pyrUp) when installed
# and the blend beside a memcpy of its pyramids' bytes.
qv_bench(panorama_features SOURCES ${CMAKE_CURRENT_LIST_DIR}/panorama_features.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
