# LUT file readers.
foreach(kind cube look 3dl)
  qv_fuzz(cms_lut_${kind} SOURCES ${CMAKE_SOURCE_DIR}/fuzz/cms_lut_${kind}.cpp DEPS qv_cms)
  target_include_directories(fuzz_cms_lut_${kind} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
endforeach()
