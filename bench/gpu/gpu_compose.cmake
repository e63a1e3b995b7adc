# The GPU compositor against the CPU compositor on one ten-layer document.
qv_bench(gpu_compose SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_compose.cpp DEPS qv_gpu)
