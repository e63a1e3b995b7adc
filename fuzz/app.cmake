# Control-port lines from the handshake to the dispatch: the connection's judgement of each line and
# the request dispatch against an engine with two empty automation roots.
qv_fuzz(control_request SOURCES ${CMAKE_SOURCE_DIR}/fuzz/control_request.cpp DEPS qv_app)
