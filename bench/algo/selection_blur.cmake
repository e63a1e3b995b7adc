# Feather, Smooth and Expand on a 10k x 10k selection with 16 threads, beside OpenCV's GaussianBlur
# (zero border), blur (replicated border) and precise L2 distanceTransform of the same mask when
# installed, and the magnetic lasso's live wire over a 512 x 512 window.
qv_bench(selection_blur SOURCES ${CMAKE_CURRENT_LIST_DIR}/selection_blur.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
