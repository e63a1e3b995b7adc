# The retouching and fill kernels: the bucket fill over an 8192 x 8192 RGBA8 layer, the healing blend of a
# 512 x 512 patch, the spot-healing inpainter and the 500 px blur dab, each against its OpenCV
# counterpart (floodFill, seamlessClone, inpaint, GaussianBlur) when installed; the inpainter also beside
# the header-only patch inpainter, which fills by the same kind of patch search.
qv_bench(retouch SOURCES ${CMAKE_CURRENT_LIST_DIR}/retouch.cpp DEPS qv_edit TBB::tbb PEERS OPENCV)
if(PEER_CIMG_INCLUDE_DIR)
  target_include_directories(bench_retouch SYSTEM PRIVATE ${PEER_CIMG_INCLUDE_DIR})
  target_compile_definitions(bench_retouch PRIVATE QV_PEER_CIMG=1)
endif()
