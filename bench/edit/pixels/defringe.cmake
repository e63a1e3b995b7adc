# Defringe (width 10) of an 8192 x 8192 RGBA cut-out, against OpenCV's exact Euclidean distance
# transform of the same transparency plane when OpenCV is installed.
qv_bench(defringe SOURCES ${CMAKE_CURRENT_LIST_DIR}/defringe.cpp DEPS qv_edit TBB::tbb PEERS OPENCV)
