# Smart-object re-render from the contents cache (24 Mpx): a whole-pixel placement and a bicubic one
# (scale 0.7, 10 degrees), with OpenCV's warpAffine INTER_CUBIC on the same pixels when installed.
qv_bench(smart_object SOURCES ${CMAKE_CURRENT_LIST_DIR}/object.cpp DEPS qv_commands TBB::tbb PEERS OPENCV)
