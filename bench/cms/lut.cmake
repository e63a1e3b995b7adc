# 3D LUT file reading and writing at the largest grid, and sampling the built-in looks. No peer library
# on Debian reads these formats, so there is no comparison run.
qv_bench(lut SOURCES ${CMAKE_CURRENT_LIST_DIR}/lut_bench.cpp DEPS qv_cms)
