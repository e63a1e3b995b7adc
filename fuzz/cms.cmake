# ICC profile parser and tag readers, and transforms through what they read. The colour sources are
# compiled into each target (as the LUT file targets do), so the fuzz build does not depend on the rest
# of the module.
set(QV_CMS_ICC_SOURCES
  src/cms/error.cpp src/cms/text_util.cpp src/cms/curve.cpp src/cms/clut.cpp src/cms/pipeline.cpp
  src/cms/tags.cpp src/cms/profile.cpp src/cms/write.cpp src/cms/ink.cpp src/cms/synth.cpp
  src/cms/builtin.cpp src/cms/pipeline_build.cpp src/cms/transform.cpp src/cms/convert.cpp)
list(TRANSFORM QV_CMS_ICC_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
foreach(kind profile tags transform)
  qv_fuzz(cms_${kind} SOURCES ${CMAKE_SOURCE_DIR}/fuzz/cms_${kind}.cpp ${QV_CMS_ICC_SOURCES} DEPS qv_base)
endforeach()
