# Flat image codecs: the multi-threaded PNG encoder on 1 and 16 threads against libpng (one thread) at
# the same level, and PNG / JPEG decoding against libspng and TurboJPEG called directly on the same files.
qv_bench(codecs SOURCES ${CMAKE_CURRENT_LIST_DIR}/codecs_bench.cpp
  DEPS qv_codecs TBB::tbb PNG::PNG PkgConfig::SPNG libjpeg-turbo::turbojpeg)
# TIFF and OpenEXR round trips of a 24-megapixel float image against libtiff and OpenEXR called directly.
qv_bench(codecs_float SOURCES ${CMAKE_CURRENT_LIST_DIR}/codecs_float.cpp
  DEPS qv_codecs TIFF::TIFF OpenEXR::OpenEXR)
