# preferences.json text: loads or fails cleanly, and whatever loads writes back to itself.
qv_fuzz(preferences_load SOURCES ${CMAKE_SOURCE_DIR}/fuzz/preferences_load.cpp DEPS qv_app)
