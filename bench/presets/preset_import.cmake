# Importing a brush file of 1,000 brushes and a large gradient file, against nlohmann's parse of the
# same content written as JSON (which only builds the value an importer would then walk).
qv_bench(preset_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/preset_import.cpp DEPS qv_presets)
target_include_directories(bench_preset_import PRIVATE ${CMAKE_SOURCE_DIR}/tests)
