# Manifest record readers over any JSON, on the tree and buffered-content paths; whatever reads must
# write and read back equal. The record sources are compiled into the target so it builds with clang 14
# whatever else the modules need from the compiler.
qv_fuzz(manifest_records
  SOURCES ${CMAKE_SOURCE_DIR}/fuzz/manifest_records.cpp ${CMAKE_SOURCE_DIR}/src/doc/color_json.cpp
          ${CMAKE_SOURCE_DIR}/src/format/values.cpp ${CMAKE_SOURCE_DIR}/src/format/surface_m.cpp
          ${CMAKE_SOURCE_DIR}/src/format/paint.cpp ${CMAKE_SOURCE_DIR}/src/format/path_m.cpp
          ${CMAKE_SOURCE_DIR}/src/format/members_m.cpp ${CMAKE_SOURCE_DIR}/src/format/variables_m.cpp
          ${CMAKE_SOURCE_DIR}/src/format/comps_m.cpp ${CMAKE_SOURCE_DIR}/src/format/layer_m.cpp
          ${CMAKE_SOURCE_DIR}/src/format/document_m.cpp ${CMAKE_SOURCE_DIR}/src/format/effects_m.cpp
          ${CMAKE_SOURCE_DIR}/src/format/mask_m.cpp ${CMAKE_SOURCE_DIR}/src/format/content_m.cpp
          ${CMAKE_SOURCE_DIR}/src/format/adjustment_m.cpp ${CMAKE_SOURCE_DIR}/src/doc/text_style_json.cpp
          ${CMAKE_SOURCE_DIR}/src/doc/adjustment.cpp
  DEPS qv_base)
target_include_directories(fuzz_manifest_records PRIVATE ${CMAKE_SOURCE_DIR}/src)
