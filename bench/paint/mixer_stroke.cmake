# The mixer brush (sampling all layers) and the colour replacement brush: a 2,000 px stroke of a 300 px
# soft brush on an 8192 x 8192 RGBA16 layer, on 1 thread (the dab-by-dab serial reference) and on 16.
# No peer library has these brushes, so there is no peer figure.
qv_bench(mixer_stroke SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer_stroke.cpp DEPS qv_paint TBB::tbb)
