# The dispatcher driven with random command ids and parameters against small documents: never a
# crash, and a command that fails leaves every document exactly as it was.
qv_fuzz(engine_execute SOURCES ${CMAKE_SOURCE_DIR}/fuzz/engine_execute.cpp DEPS qv_commands)
