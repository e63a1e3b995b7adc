# ICC profile parser and tag readers.
foreach(kind profile tags)
  qv_fuzz(cms_${kind} SOURCES ${CMAKE_SOURCE_DIR}/fuzz/cms_${kind}.cpp DEPS qv_cms)
endforeach()
