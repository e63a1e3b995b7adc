# Saving the preferences file: the merge with what the file holds, the pretty text and the atomic
# replacement, beside the JSON library's own text and parse of the same object.
qv_bench(ui_prefs_save SOURCES ${CMAKE_CURRENT_LIST_DIR}/prefs_save.cpp DEPS qv_app)
