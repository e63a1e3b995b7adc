# Shortcut texts: any text parses or not; a parsed shortcut reads back from its own text and matches
# its own press.
qv_fuzz(ui_parse_shortcut SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_parse_shortcut.cpp DEPS qv_ui_shell)
# The interface's records from outside JSON (preferences, workspaces, tool presets, ui.set): each read
# either fails with a message or writes a value that reads back equal.
qv_fuzz(ui_records SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_records.cpp DEPS qv_ui_shell)
# The control port's interface settings and dialog methods from outside JSON: every request answers
# ok or an error with a message, and the state stays usable for the next.
qv_fuzz(ui_set SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_set.cpp DEPS qv_ui_shell qv_commands)
# Icon drawings: refused with a text, or stroked into coverage of the asked size.
qv_fuzz(ui_icon_svg SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_icon_svg.cpp DEPS qv_ui_shell)
# Parameter synopses: any text gives a list of fields, never the layer entry.
qv_fuzz(ui_param_synopsis SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_param_synopsis.cpp DEPS qv_ui_shell)
# Timelines of any counts and rate: the window's texts and playback arithmetic stay in range and its
# body draws.
qv_fuzz(timeline_view SOURCES ${CMAKE_SOURCE_DIR}/fuzz/timeline_view.cpp DEPS qv_ui_shell PkgConfig::IMGUI)
# The Export As, Print, Save for Web and New Document bodies over field maps from outside JSON: every
# body draws, the numbers written back stay finite, one preview record per dialog.
qv_fuzz(ui_dialog_fields SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_dialog_fields.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
# The Color Picker over any field map and any point of its field and slider: the colour shown is the
# one its hex names, a kept HSV notation names it too, and every colour written back reads as itself.
qv_fuzz(ui_color_picker SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_color_picker.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
# The Color Range dialog's parameters from any field map, and its samples brought onto a proxy of any
# size: inside the proxy, finite, and every other element kept as it was.
qv_fuzz(color_range_samples SOURCES ${CMAKE_SOURCE_DIR}/fuzz/color_range_samples.cpp DEPS qv_ui_shell)
# The Crop tool's ratio texts: any text gives two numbers within the fields' range, and a ratio written
# from them reads back as the same numbers.
qv_fuzz(crop_ratio_text SOURCES ${CMAKE_SOURCE_DIR}/fuzz/crop_ratio_text.cpp DEPS qv_ui_shell)
# The gradient editor's hit test and drag parameters over stops, a ramp and pointers of any value:
# hits name existing markers, locations stay within their ranges.
qv_fuzz(ui_gradient_ramp SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_gradient_ramp.cpp DEPS qv_ui_shell)
# The generated parameter and adjustment dialogs' bodies over field maps from outside JSON, and their
# openers for the command a map names: every body draws and the map stays one whose parameters hold no
# marker.
qv_fuzz(ui_command_dialog SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_command_dialog.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
# The adjustment property editor of every kind over any parameters, two frames with the pointer.
qv_fuzz(ui_adjust_editor SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_adjust_editor.cpp DEPS qv_ui_shell PkgConfig::IMGUI)
# Brush tip masks from any grey tile, size, hardness, angle and roundness: the documented side, every
# value in [0, 1], the fast mask equal to the plain one.
qv_fuzz(ui_tip_mask SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_tip_mask.cpp DEPS qv_ui_tools)
# The Variables dialog's body over any field map, two frames with the pointer: the model stays two
# arrays and the current data set one that exists.
qv_fuzz(ui_variables_dialog SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_variables_dialog.cpp DEPS qv_ui_shell PkgConfig::IMGUI)
# Artboards of any rectangles over a small document: the pasteboard left between them is disjoint,
# inside the document, and with the boards covers every pixel.
qv_fuzz(ui_pasteboard_rects SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_pasteboard_rects.cpp DEPS qv_ui_canvas)
# A free transform's preview level of any small image and buffer length: the half size, each pixel
# the rounded mean of its block as a plain loop gives it, premultiplied pixels kept premultiplied.
qv_fuzz(ui_transform_preview SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_transform_preview.cpp DEPS qv_ui_canvas)
# The Pen and Path Selection tools over any sequence of presses, drags, keys, kinds, modes and zooms:
# the pen path stays within its cap with finite anchors in range, and every step it committed undoes.
qv_fuzz(ui_pen_events SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_pen_events.cpp DEPS qv_ui_shell qv_commands)
# The Magnetic Lasso over any sequence of presses, moves, double clicks, keys, options and zooms: the
# outline stays inside its grey map with its anchors in order, and every step it committed undoes.
qv_fuzz(ui_magnetic_lasso_events SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_magnetic_lasso_events.cpp DEPS qv_ui_shell qv_commands)
