# Parsing the built-in coated CMYK profile (about 236 KB of lut16 tables), with lcms2 reading the same
# bytes as the peer when it is installed.
qv_bench(cms_parse SOURCES ${CMAKE_CURRENT_LIST_DIR}/cms_parse.cpp DEPS qv_cms PEERS LCMS2)
# Transform creation and pixel conversion, single-threaded and on the pool, against lcms2.
qv_bench(cms_transform SOURCES ${CMAKE_CURRENT_LIST_DIR}/cms_transform.cpp DEPS qv_cms PEERS LCMS2)
