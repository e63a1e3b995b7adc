# Brush strokes: a 2000-point stroke of a 100 px soft round brush on a 4096 x 4096 RGBA8 layer, painted
# whole and as a live stroke in batches of 8 points, on 1 thread and on 16; and the live stroke of a
# 300 px soft brush on an 8192 x 8192 RGBA16 layer, one 240 Hz pointer event per batch (batch
# percentiles). No peer library paints spaced, accumulated brush dabs, so there is no peer figure.
qv_bench(paint_stroke SOURCES ${CMAKE_CURRENT_LIST_DIR}/paint_stroke.cpp DEPS qv_paint TBB::tbb)
