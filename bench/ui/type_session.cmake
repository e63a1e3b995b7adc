# The type tool's edit on a text layer of 1,000 characters and on an A4 poster at 300 ppi with 5,000
# characters at 36 pt: one keystroke (the "type.edit" it sends, the layer drawn again and the edit's
# layout made afresh; `process_cpu_ms` the CPU of all threads per frame), a held key's frame of 30 repeats on the poster (target: a keystroke's edit at
# most 4 ms, and the frame of repeats one edit), the relayout alone through the edit's
# layout cache, and as its peer HarfBuzz shaping the same text alone (target: the relayout at most
# twice the shaping). BM_TypeKeyToScreenPoster runs the program's window (SDL's offscreen driver, or
# DISPLAY's X server) and times the frame that takes each key (target: at most 50 ms at a load of 8).
# BM_NavigatorPicturePosterFirstLineKey: the Navigator's picture of the CMYK poster after a first-line key,
# the changed region at full resolution (0) against the page's kept reduced copy (1: the region, 2: whole).
qv_bench(ui_type_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/type_session.cpp DEPS qv_app qv_ui_shell qv_commands PkgConfig::IMGUI PkgConfig::HARFBUZZ)
