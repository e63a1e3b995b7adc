# Camera raw decoding and development at 24 megapixels: lossless JPEG decoding, a tiled lossless DNG on
# 1 and 16 threads, bilinear and AHD demosaicing, and development's fill and encoding against a copy of
# its working bytes on as many threads (1 and 16), RW2 and compressed ARW unpacking against a copy of
# their packed bytes (RW2 at 12 and 14 bits), and the Raw Develop plane filters; the raw library's unpack and OpenCV's Bayer conversion, box filter and erosion
# on the same data when installed; and the whole raw open of a 24-megapixel DNG to a 16-bit TIFF as a
# fresh process (not a fork of this one), with its peak memory, against the raw library doing the same
# on as many threads; the whole conversion of an uncompressed 24-megapixel DNG the same way; and the
# user's raw job (a camera DNG opened and saved as a 16-bit TIFF, Deflate and uncompressed) in the program
# itself, veska, against the raw library's own tool, dcraw_emu, each side's time and peak.
qv_bench(raw SOURCES ${CMAKE_CURRENT_LIST_DIR}/raw_bench.cpp DEPS qv_raw qv_algo qv_io TBB::tbb PEERS OPENCV)
target_include_directories(bench_raw PRIVATE ${CMAKE_SOURCE_DIR}/tests)
pkg_check_modules(PEER_LIBRAW IMPORTED_TARGET libraw)
if(TARGET PkgConfig::PEER_LIBRAW)
  target_link_libraries(bench_raw PRIVATE PkgConfig::PEER_LIBRAW)
  target_compile_definitions(bench_raw PRIVATE QV_PEER_LIBRAW=1)
endif()
# The user's raw job runs the program itself (BM_RawUserJob24MP drives `veska` headless beside the raw
# library's tool), so the benchmark is built with it and knows where it is.
add_dependencies(bench_raw veska)
target_compile_definitions(bench_raw PRIVATE QV_VESKA_PROGRAM="$<TARGET_FILE:veska>")
