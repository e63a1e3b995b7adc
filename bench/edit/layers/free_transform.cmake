# "edit.transform" on an 8k x 8k layer: quarter turns and flips (moved by whole tiles), and a small
# bicubic rotation, with OpenCV's rotate, flip and warpAffine on the same pixels when installed.
qv_bench(free_transform SOURCES ${CMAKE_CURRENT_LIST_DIR}/free_transform.cpp DEPS qv_commands TBB::tbb PEERS OPENCV)
