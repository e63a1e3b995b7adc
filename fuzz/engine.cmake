# The dispatcher driven with random command ids and parameters against small documents: never a
# crash, and a command that fails leaves every document exactly as it was.
qv_fuzz(engine_execute SOURCES ${CMAKE_SOURCE_DIR}/fuzz/engine_execute.cpp DEPS qv_engine)

# Brush tip files read back from the preset folder.
qv_fuzz(engine_brush_tip SOURCES ${CMAKE_SOURCE_DIR}/fuzz/engine_brush_tip.cpp DEPS qv_engine)
