# Translation lookups (a hit and a miss), a formatted text, and parsing the largest catalogue.
qv_bench(i18n SOURCES ${CMAKE_CURRENT_LIST_DIR}/i18n_bench.cpp DEPS qv_i18n)
