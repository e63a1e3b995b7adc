# Export As over a 24-megapixel document: the preview remade after a settings change (the cuts
# encoded for the estimate and the 360-pixel picture), the estimate alone, and a frame of the dialog
# while the scale is dragged, its remakes left to the worker. No peer does this work.
qv_bench(export_as SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_as.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI TBB::tbb)
