# A large many-layer document's first full view on the headless context (Mesa's software rasteriser
# where there is no GPU): composited by the GPU compositor, by the compositor the canvas chooses for a
# software renderer, or by the CPU canvas, until the window's framebuffer holds the picture.
qv_bench(first_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/first_view.cpp DEPS qv_ui_shell PkgConfig::IMGUI TBB::tbb)
