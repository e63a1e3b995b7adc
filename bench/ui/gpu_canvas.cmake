# The GPU canvas's upload side: packing composite floats into premultiplied 8-bit and half-float
# texels (OpenCV's conversion and premultiplication on the same pixels when installed), and one
# tile's upload with its mip chain on the headless context (libvips' halving chain when installed).
qv_bench(gpu_canvas SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_canvas.cpp DEPS qv_ui_shell TBB::tbb)
if(TARGET PkgConfig::PEER_OPENCV)
  target_link_libraries(bench_gpu_canvas PRIVATE PkgConfig::PEER_OPENCV)
  target_compile_definitions(bench_gpu_canvas PRIVATE QV_PEER_OPENCV=1)
endif()
if(TARGET PkgConfig::PEER_VIPS)
  target_link_libraries(bench_gpu_canvas PRIVATE PkgConfig::PEER_VIPS)
  target_compile_definitions(bench_gpu_canvas PRIVATE QV_PEER_VIPS=1)
endif()
