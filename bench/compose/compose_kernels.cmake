# Compositor kernels: Levels and Curves over a 24 Mpx float buffer against memcpy of the same bytes,
# gradient fill rows (with cairo's linear gradient on the same size when installed), pattern sampling
# and the layer-effect kernels (with OpenCV's box filter and distance transform when installed).
qv_bench(compose_kernels SOURCES ${CMAKE_CURRENT_LIST_DIR}/compose_kernels.cpp DEPS qv_compose PEERS CAIRO OPENCV)
