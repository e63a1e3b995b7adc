# The geometric correction family's readers over arbitrary JSON: Lens Correction settings with the auto
# scale searched, each result rendered at a small size.
qv_fuzz(lens_settings SOURCES ${CMAKE_SOURCE_DIR}/fuzz/lens_settings.cpp DEPS qv_cmd_correct)
