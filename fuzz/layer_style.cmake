# The Layer Style dialog's columns over field maps from outside JSON: at most ten rows of a kind, counts
# written within the limit, the page's parameters written back as an object, Blend If values in order, and
# the map's plan previewed on a 64 × 64 document.
qv_fuzz(layer_style_fields SOURCES ${CMAKE_SOURCE_DIR}/fuzz/layer_style_fields.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
# One Blend If range of the blending options from any JSON: refused naming its key, or four levels in
# order that read back unchanged.
qv_fuzz(blend_if_range SOURCES ${CMAKE_SOURCE_DIR}/fuzz/blend_if_range.cpp DEPS qv_cmd_layer)
