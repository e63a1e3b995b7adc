# Measurement log rows of any values written as the log's CSV and read back equal.
qv_fuzz(measurement_csv SOURCES ${CMAKE_SOURCE_DIR}/fuzz/measurement_csv.cpp DEPS qv_cmd_analysis)
