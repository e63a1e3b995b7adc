# The scanned-photo detector over a 6000 x 4000 scan, beside a copy of the same pixels.
qv_bench(scan_detect SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_detect.cpp DEPS qv_algo)
