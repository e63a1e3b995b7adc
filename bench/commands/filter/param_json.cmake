# Parameter JSON: filter descriptors, Raw Develop settings, preset effects and preferences, each beside
# nlohmann-json doing the generic part of the same work in the same run (objects built by hand, parse of
# the same text, get<> through from_json without error texts).
qv_bench(param_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/param_json.cpp DEPS qv_cmd_filter qv_format qv_algo qv_prefs)
