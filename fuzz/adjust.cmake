# The adjustment parameter readers and writers over any JSON: what reads writes back to a fixed point,
# and the lenient tone readers stay inside their ranges.
qv_fuzz(adjustment_params SOURCES ${CMAKE_SOURCE_DIR}/fuzz/adjustment_params.cpp DEPS qv_commands)
