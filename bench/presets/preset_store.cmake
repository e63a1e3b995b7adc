# The brush preset store: tip encoding and naming, loading, unchanged saves and group file reading, each
# beside its peer (zlib, BLAKE3, nlohmann) on the same input.
qv_bench(preset_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/preset_store.cpp DEPS qv_presets qv_blake3 ZLIB::ZLIB TBB::tbb)
