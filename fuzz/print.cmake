# The print settings read from a command's parameters, the print PDF writer fed arbitrary page
# records (every cross-reference offset must land on its object), and delimited data set lines.
qv_fuzz(print_layout SOURCES ${CMAKE_SOURCE_DIR}/fuzz/print_layout.cpp DEPS qv_cmd_print)
qv_fuzz(print_pdf SOURCES ${CMAKE_SOURCE_DIR}/fuzz/print_pdf.cpp DEPS qv_codecs)
qv_fuzz(data_set_csv SOURCES ${CMAKE_SOURCE_DIR}/fuzz/data_set_csv.cpp DEPS qv_cmd_variables)
