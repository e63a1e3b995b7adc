# The Warp command's mesh render of an 8192² RGBA8 layer through an Arc warp, bilinear and bicubic;
# beside OpenCV's bilinear remap and libvips' bicubic mapim of the same per-pixel map when installed.
qv_bench(mesh_warp SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_warp.cpp DEPS qv_raster TBB::tbb)
if(TARGET PkgConfig::PEER_OPENCV)
  target_link_libraries(bench_mesh_warp PRIVATE PkgConfig::PEER_OPENCV)
  target_compile_definitions(bench_mesh_warp PRIVATE QV_PEER_OPENCV=1)
endif()
if(TARGET PkgConfig::PEER_VIPS)
  target_link_libraries(bench_mesh_warp PRIVATE PkgConfig::PEER_VIPS)
  target_compile_definitions(bench_mesh_warp PRIVATE QV_PEER_VIPS=1)
endif()
