# The destructive gradient over an 8192 x 8192 RGBA8 layer against a pixel-at-a-time reference of the same
# gradient and the pool's memcpy of the same bytes.
qv_bench(paint_gradient SOURCES ${CMAKE_CURRENT_LIST_DIR}/paint_gradient.cpp DEPS qv_edit TBB::tbb)
