# The type tool's edit over key, text, composition, clipboard and pointer sequences against a text layer:
# the caret, anchor and composition stay inside the text and the commands reach only its document.
qv_fuzz(ui_type_session SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_type_session.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
