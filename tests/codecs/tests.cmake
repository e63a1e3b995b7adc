# The codec tests build small PNG fixtures by hand (zlib for IDAT and CRCs), write a YCCK JPEG with
# libjpeg and TIFFs in sample planes with libtiff directly, and cross-check our files with the system's
# image tools when they are installed.
target_link_libraries(codecs_tests PRIVATE ZLIB::ZLIB TBB::tbb libjpeg-turbo::jpeg PkgConfig::DEFLATE PkgConfig::WEBP TIFF::TIFF)
# OpenEXR files with arbitrary channel lists are written with the library itself for the reader tests.
target_link_libraries(codecs_tests PRIVATE OpenEXR::OpenEXR)
