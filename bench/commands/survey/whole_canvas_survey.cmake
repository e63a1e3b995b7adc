# How long each whole-canvas command of the catalogue holds the engine's thread on a 16000 x 16000 RGB
# 8-bit document with a selection, and whether it hands the rest to a background job.
qv_bench(whole_canvas_survey SOURCES ${CMAKE_CURRENT_LIST_DIR}/whole_canvas_survey.cpp DEPS qv_commands TBB::tbb)
