# The Layers panel's thumbnails while a layer is painted: one tile changed, the thumbnail brought up
# to date. No peer does this.
qv_bench(ui_layer_thumbnails SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_thumbnails.cpp DEPS qv_ui_toolkit qv_doc)
