# PSD channel compression against libtiff's PackBits and zlib on the same plane; reading and decoding a
# 30-layer file.
qv_bench(psd SOURCES ${CMAKE_CURRENT_LIST_DIR}/psd_bench.cpp DEPS qv_psd TIFF::TIFF ZLIB::ZLIB TBB::tbb)
