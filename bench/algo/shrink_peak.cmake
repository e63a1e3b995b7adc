# The peak memory of a 2 % shrink of a 20000² RGBA8 layer, through the transform's projective resample
# and through Image Size's resize, against the output it keeps.
qv_bench(shrink_peak SOURCES ${CMAKE_CURRENT_LIST_DIR}/shrink_peak.cpp DEPS qv_algo)
