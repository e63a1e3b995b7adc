# The Measurement Log window's body over a log of 10,000 rows of the usual data points, the table's
# scroll area at the middle of the log, with the allocations each frame makes. No peer.
qv_bench(measurement_log SOURCES ${CMAKE_CURRENT_LIST_DIR}/measurement_log.cpp DEPS qv_ui_shell PkgConfig::IMGUI)
