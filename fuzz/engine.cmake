# The dispatcher driven with random command ids and parameters against small documents: never a
# crash, and a command that fails leaves every document exactly as it was. The engine links the
# compositor, whose sources do not build with clang 14 yet (a narrowing brace conversion of the canvas
# size in compose/records.cpp, a structured binding captured by a lambda in compose/tiles.cpp); the
# target is opt-in until they do, so the fuzz build of the other targets keeps working.
option(QV_FUZZ_ENGINE "Build the engine dispatcher fuzz target (needs the compositor to build with clang)" OFF)
if(QV_FUZZ_ENGINE)
  qv_fuzz(engine_execute SOURCES ${CMAKE_SOURCE_DIR}/fuzz/engine_execute.cpp DEPS qv_engine)
endif()
