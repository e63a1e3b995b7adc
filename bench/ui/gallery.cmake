# The Filter Gallery's preview: a frame whose view and stack held (no render at all) and a render after
# a pan of a 24 Mpx layer at Fit.
qv_bench(gallery_preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/gallery_preview.cpp DEPS qv_ui_shell qv_commands TBB::tbb)
