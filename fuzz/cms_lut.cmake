# LUT file readers. The reader sources are compiled into each target rather than linking qv_cms, so
# the targets build with clang 14 whatever the rest of the module needs from the compiler.
foreach(kind cube look 3dl)
  qv_fuzz(cms_lut_${kind}
    SOURCES ${CMAKE_SOURCE_DIR}/fuzz/cms_lut_${kind}.cpp ${CMAKE_SOURCE_DIR}/src/cms/lut_file.cpp
            ${CMAKE_SOURCE_DIR}/src/cms/text_util.cpp
    DEPS qv_base)
  target_include_directories(fuzz_cms_lut_${kind} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
endforeach()
