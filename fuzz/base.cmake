qv_fuzz(base_json_equal SOURCES fuzz/base_json_equal.cpp DEPS qv_base)
