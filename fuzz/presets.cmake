# Brush and gradient library files, read and mapped to presets.
foreach(target presets_abr presets_grd)
  qv_fuzz(${target} SOURCES fuzz/${target}.cpp DEPS qv_presets)
endforeach()
