# Engine pixel passes: an opaque full-canvas fill of a 10000 x 10000 layer (whole tiles become one shared
# solid tile, so the pass is bookkeeping), a half-opacity fill that composites every pixel, a fill under a large rectangular selection (its inner tiles shared), and rotating
# a layer surface by 90 degrees. pixman filling and compositing a plain buffer of the same size is the
# peer when installed.
qv_bench(edit_passes SOURCES ${CMAKE_CURRENT_LIST_DIR}/edit_passes.cpp DEPS qv_edit TBB::tbb PEERS PIXMAN)
