# The photo merge's whole-image steps: seam carving 2000 x 1500 to 1500 wide, median-bitmap alignment
# of two 24 MP planes over 5 levels and the radiance merge of five 24 MP exposures (no ghost removal),
# and content-aware fill of a 200 px square hole in 1024 x 1024, beside OpenCV's AlignMTB::calculateShift and MergeDebevec (with the same response) when installed.
qv_bench(photo_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/photo_merge.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
# The seam carver's peer, the liquid-rescale library, and the fill's, the header-only patch inpainter.
pkg_check_modules(PEER_LQR IMPORTED_TARGET lqr-1)
if(TARGET PkgConfig::PEER_LQR)
  target_link_libraries(bench_photo_merge PRIVATE PkgConfig::PEER_LQR)
  target_compile_definitions(bench_photo_merge PRIVATE QV_PEER_LQR=1)
endif()
if(PEER_CIMG_INCLUDE_DIR)
  target_include_directories(bench_photo_merge SYSTEM PRIVATE ${PEER_CIMG_INCLUDE_DIR})
  target_compile_definitions(bench_photo_merge PRIVATE QV_PEER_CIMG=1)
endif()
