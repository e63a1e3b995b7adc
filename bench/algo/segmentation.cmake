# The segmentation kernels and selections on 16 threads: the colour guided filter on 4 Mpx at radii 8
# and 32, the grid max-flow at 512 x 512 (8-connected), SLIC on 220k pixels, GrabCut on 160k pixels,
# each beside its peer (OpenCV's ximgproc guidedFilter and createSuperpixelSLIC, cv::grabCut, Boost's
# two-tree max-flow) when installed; and on 24 Mpx: Refine Edge, Select Subject, Select Sky, Quick
# Selection, Object Selection and colour decontamination at two radii.
qv_bench(segmentation SOURCES ${CMAKE_CURRENT_LIST_DIR}/segmentation.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
if(EXISTS /usr/include/boost/graph/boykov_kolmogorov_max_flow.hpp)
  target_compile_definitions(bench_segmentation PRIVATE QV_PEER_BOOST_GRAPH=1)
  # gcc 12 sees a possibly uninitialised optional inside Boost's own edge iterator when it inlines the
  # solver; the header is not ours to change.
  target_compile_options(bench_segmentation PRIVATE -Wno-maybe-uninitialized)
endif()
