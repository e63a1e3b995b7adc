# A free transform's preview levels: a 10000² lift halved until it fits 2048 (beside OpenCV's area
# resize and libvips' shrink to the same size when installed, and a copy of the same bytes).
qv_bench(transform_preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/transform_preview.cpp DEPS qv_ui_canvas PEERS OPENCV VIPS)
