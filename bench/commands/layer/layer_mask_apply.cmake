# Apply Layer Mask on an 8192 x 8192 RGBA layer with a mask over all of it, against OpenCV's multiply of
# the same alpha plane by the same mask (and of the whole four-channel image) when OpenCV is installed.
qv_bench(layer_mask_apply SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_mask_apply.cpp DEPS qv_commands TBB::tbb PEERS OPENCV)
