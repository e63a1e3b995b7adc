# The liquify, puppet and perspective engines at full size: Liquify's full-resolution render of an
# 8192² RGBA8 layer, the interactive redraw of its 1600-pixel proxy and one 300-pixel brush segment, the puppet system's banded factor and a six-round
# drag on a More-density mesh. OpenCV's remap and libvips' mapim of the same displacement map run beside
# the render when installed, and LAPACK's banded Cholesky (dpbtrf) beside the factor when OpenBLAS is.
qv_bench(warps SOURCES ${CMAKE_CURRENT_LIST_DIR}/warps.cpp DEPS qv_algo TBB::tbb PEERS OPENCV VIPS)
pkg_check_modules(PEER_OPENBLAS IMPORTED_TARGET openblas)
if(TARGET PkgConfig::PEER_OPENBLAS)
  target_link_libraries(bench_warps PRIVATE PkgConfig::PEER_OPENBLAS)
  target_compile_definitions(bench_warps PRIVATE QV_PEER_LAPACK=1)
endif()
