# Brush and gradient library files, read and mapped to presets; the preset store's files and the preset
# libraries of the preferences.
foreach(target presets_abr presets_grd tip_file brush_store_load persisted_presets preset_records)
  qv_fuzz(${target} SOURCES fuzz/${target}.cpp DEPS qv_presets)
endforeach()
