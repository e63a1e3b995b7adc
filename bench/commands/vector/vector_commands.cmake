# Path and shape commands at full size on 16 threads: Make Selection from a 10,000-knot path on an
# 8192 x 8192 canvas against FreeType's grey rasteriser filling the same outline, Merge Shape
# Components of a 4,998-pixel square against the coverage of its four-times grid alone, and Fill Path
# over a 4096 x 4096 CMYK layer against lcms2 converting that region both ways.
qv_bench(vector_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/vector_commands.cpp DEPS qv_commands qv_cms TBB::tbb PEERS LCMS2)
pkg_check_modules(PEER_FREETYPE IMPORTED_TARGET freetype2)
if(TARGET PkgConfig::PEER_FREETYPE)
  target_link_libraries(bench_vector_commands PRIVATE PkgConfig::PEER_FREETYPE)
  target_compile_definitions(bench_vector_commands PRIVATE QV_PEER_FREETYPE=1)
endif()
