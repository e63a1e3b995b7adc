# ICC profile parser and tag readers, and transforms through what they read.
foreach(kind profile tags transform)
  qv_fuzz(cms_${kind} SOURCES ${CMAKE_SOURCE_DIR}/fuzz/cms_${kind}.cpp DEPS qv_cms)
endforeach()
