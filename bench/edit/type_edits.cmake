# Restyling a range of a 1,000-character text layer against drawing that layer alone; replacing a
# range of a 100 KB text with 10,000 runs against copying the text and runs; finding a word caselessly
# in 200 texts of 10,000 characters against ICU lower-casing the same texts.
qv_bench(type_edits SOURCES ${CMAKE_CURRENT_LIST_DIR}/type_edits_bench.cpp DEPS qv_edit ICU::uc)
