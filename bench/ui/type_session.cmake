# The type tool's edit on a text layer of 1,000 characters: one keystroke (the "type.edit" it sends,
# the layer drawn again and the edit's layout made afresh), the relayout alone through the edit's
# layout cache, and as its peer HarfBuzz shaping the same text alone (target: the relayout at most
# twice the shaping).
qv_bench(ui_type_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/type_session.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI PkgConfig::HARFBUZZ)
