# Calculations over a 100 Mpx document: time and the memory a pass adds at its peak (one band of each
# plane plus the result, never whole-canvas float planes).
qv_bench(channel_calc SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_calc.cpp DEPS qv_commands TBB::tbb)
