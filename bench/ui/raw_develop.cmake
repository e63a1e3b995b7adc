# Raw Develop over a 6000 × 4000 (24-megapixel) layer: one headless frame after a slider's move, the
# frame that develops the reduced copy and replaces the preview's picture. No peer.
qv_bench(raw_develop_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/raw_develop_frame.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI TBB::tbb)
