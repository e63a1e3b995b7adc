# The selection measurement's features on an 8k x 8k mask of a thousand blobs: labelling, statistics
# and perimeters, beside OpenCV's 8-connected components with statistics, and the perimeters beside a
# serial per-window reference.
qv_bench(measure_features SOURCES ${CMAKE_CURRENT_LIST_DIR}/measure_features.cpp DEPS qv_algo TBB::tbb)
if(TARGET PkgConfig::PEER_OPENCV)
  target_link_libraries(bench_measure_features PRIVATE PkgConfig::PEER_OPENCV)
  target_compile_definitions(bench_measure_features PRIVATE QV_PEER_OPENCV=1)
endif()
