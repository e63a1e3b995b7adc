# Brush and gradient library files, read and mapped to presets; the preset store's files and the preset
# libraries of the preferences.
foreach(target presets_abr presets_grd tip_file brush_store_load preset_records preset_path)
  qv_fuzz(${target} SOURCES fuzz/${target}.cpp DEPS qv_presets)
endforeach()
qv_fuzz(gradient_params SOURCES fuzz/gradient_params.cpp DEPS qv_edit)
# The presets member of the preferences file installed into an engine: whole or not at all.
qv_fuzz(persisted_presets SOURCES fuzz/persisted_presets.cpp DEPS qv_presets qv_engine)
