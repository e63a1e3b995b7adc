# The Styles panel's swatch of the built-in "Glass" (four effects) at 64 × 64 against compositing the
# same prepared document alone.
qv_bench(style_thumbnail SOURCES ${CMAKE_CURRENT_LIST_DIR}/style_thumbnail.cpp DEPS qv_edit)
