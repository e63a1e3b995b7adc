# The geometric correction family's readers over arbitrary JSON: Lens Correction settings with the auto
# scale searched, each result rendered at a small size.
qv_fuzz(lens_settings SOURCES ${CMAKE_SOURCE_DIR}/fuzz/lens_settings.cpp DEPS qv_cmd_correct)
# Vanishing Point plane sets of any JSON over a small canvas: a model or its message, every plane
# mapped from the unit square, and pasting and a short clone stroke on each plane stay bounded.
qv_fuzz(vanishing_point_params SOURCES ${CMAKE_SOURCE_DIR}/fuzz/vanishing_point_params.cpp DEPS qv_cmd_correct)
