# The web export encoder on a 24 Mpx picture: PNG-8 (palette built and mapped), PNG-24 and JPEG, beside
# libvips' pngsave and jpegsave of the same 8-bit pixels when it is installed.
qv_bench(web_export SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_export.cpp DEPS qv_edit TBB::tbb PEERS VIPS)
