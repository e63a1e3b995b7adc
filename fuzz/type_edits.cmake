# The flat style keys of the type commands over any JSON: every field stays finite and the styles
# write and read back unchanged.
qv_fuzz(style_args SOURCES ${CMAKE_SOURCE_DIR}/fuzz/style_args.cpp DEPS qv_edit)
# Text replacements and range restyles in any order: the runs stay in their normal form.
qv_fuzz(text_range_edits SOURCES ${CMAKE_SOURCE_DIR}/fuzz/text_range_edits.cpp DEPS qv_edit)
# Find and Replace's matcher on any text and pattern: ascending, disjoint whole-character matches.
qv_fuzz(text_matches SOURCES ${CMAKE_SOURCE_DIR}/fuzz/text_matches.cpp DEPS qv_edit)
# The "range" parameter of the type commands over any text: an ordered span on character boundaries.
qv_fuzz(text_range SOURCES ${CMAKE_SOURCE_DIR}/fuzz/text_range.cpp DEPS qv_edit)
