# The dispatcher driven with random command ids and parameters against small documents: never a
# crash, and a command that fails leaves every document exactly as it was.
qv_fuzz(engine_execute SOURCES ${CMAKE_SOURCE_DIR}/fuzz/engine_execute.cpp DEPS qv_commands)
# Preset bundles imported from any text: refused whole, or exported and re-imported unchanged.
qv_fuzz(preset_bundle SOURCES ${CMAKE_SOURCE_DIR}/fuzz/preset_bundle.cpp DEPS qv_commands)
# Script files (JSON or one command a line) through the reader the script events use.
qv_fuzz(engine_script_text SOURCES ${CMAKE_SOURCE_DIR}/fuzz/engine_script_text.cpp DEPS qv_engine)
# Droplet files of any bytes through Run Droplet: refused with a message, never run.
qv_fuzz(droplet_file SOURCES ${CMAKE_SOURCE_DIR}/fuzz/droplet_file.cpp DEPS qv_commands)
# Slice options and rectangles from any JSON.
qv_fuzz(slice_options SOURCES ${CMAKE_SOURCE_DIR}/fuzz/slice_options.cpp DEPS qv_cmd_slice)
# Hex colours with and without alpha from any text.
qv_fuzz(hex_alpha SOURCES ${CMAKE_SOURCE_DIR}/fuzz/hex_alpha.cpp DEPS qv_engine)
# Action step lists of any JSON: the readers, the catalogue check, and the runner under a refusing policy.
qv_fuzz(action_steps SOURCES ${CMAKE_SOURCE_DIR}/fuzz/action_steps.cpp DEPS qv_commands)
# Brush presets listed, saved and deleted with any parameters: the listing always matches the list.
qv_fuzz(brush_preset_commands SOURCES ${CMAKE_SOURCE_DIR}/fuzz/brush_preset_commands.cpp DEPS qv_cmd_tools)
