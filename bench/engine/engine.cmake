# The engine's own overheads: a command through the dispatcher, an edit's clone and history push on a
# large document, the history budget trim, and the per-frame job pump. No peer library does any of
# this, so there is no comparison run; the trim is measured beside the plain re-count it replaces.
qv_bench(engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp DEPS qv_commands TBB::tbb)
# Resident memory after each of four open/edit/close cycles on sixteen threads with an engine each.
qv_bench(memory_cycles SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_cycles.cpp DEPS qv_commands TBB::tbb)
# A 10,000-line script read into steps, beside nlohmann's parse of the same parameter texts.
qv_bench(script_parse SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_parse.cpp DEPS qv_engine)
