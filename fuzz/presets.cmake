# Brush and gradient library files, read and mapped to presets; the preset store's files and the preset
# libraries of the preferences.
foreach(target presets_abr presets_grd tip_file brush_store_load persisted_presets preset_records preset_path)
  qv_fuzz(${target} SOURCES fuzz/${target}.cpp DEPS qv_presets)
endforeach()
qv_fuzz(gradient_params SOURCES fuzz/gradient_params.cpp DEPS qv_edit)
