# The open filter dialog's preview on the GPU canvas over a 5,250,000-pixel document: a frame whose
# parameters changed (the filter run on the reduced copy, composited and uploaded) and a frame whose
# preview is cached.
qv_bench(dialog_previews SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialog_previews.cpp DEPS qv_ui_shell qv_commands TBB::tbb)
