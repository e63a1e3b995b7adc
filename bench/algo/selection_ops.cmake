# Selection reshaping and colour selection on an 8k x 8k canvas: feather, expand and contract, the
# magic wand's region growing and colour matching, with OpenCV's blur, morphology, flood fill and
# range test on the same pixels when installed.
qv_bench(selection_ops SOURCES ${CMAKE_CURRENT_LIST_DIR}/selection_ops.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
