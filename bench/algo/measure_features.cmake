# The selection measurement's features on an 8k x 8k mask of a thousand blobs: labelling, statistics
# and perimeters, beside OpenCV's 8-connected components with statistics, and the perimeters beside a
# serial per-window reference.
qv_bench(measure_features SOURCES ${CMAKE_CURRENT_LIST_DIR}/measure_features.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
