# The segmentation kernels on random inputs: the cut solver's flow against an independent solver's,
# the graph cut's energy against every labelling of a few free pixels, the mask utilities and the
# superpixels' invariants.
if(EXISTS /usr/include/boost/graph/boykov_kolmogorov_max_flow.hpp)
  qv_fuzz(segment_max_flow SOURCES ${CMAKE_SOURCE_DIR}/fuzz/segment_max_flow.cpp DEPS qv_algo)
endif()
qv_fuzz(segment_graph_cut SOURCES ${CMAKE_SOURCE_DIR}/fuzz/segment_graph_cut.cpp DEPS qv_algo)
qv_fuzz(segment_masks SOURCES ${CMAKE_SOURCE_DIR}/fuzz/segment_masks.cpp DEPS qv_algo)
qv_fuzz(segment_slic SOURCES ${CMAKE_SOURCE_DIR}/fuzz/segment_slic.cpp DEPS qv_algo)
