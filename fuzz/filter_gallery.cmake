# Filter gallery requests over any JSON: the chain reads or names its fault, and every effect stays
# inside its declared ranges.
qv_fuzz(gallery_chain SOURCES ${CMAKE_SOURCE_DIR}/fuzz/gallery_chain.cpp DEPS qv_commands)
