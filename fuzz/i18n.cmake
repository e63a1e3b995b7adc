# Catalogue texts: any bytes parse without failing, and CRLF and LF line ends give the same tables.
qv_fuzz(i18n_parse_catalog SOURCES ${CMAKE_SOURCE_DIR}/fuzz/i18n_parse_catalog.cpp DEPS qv_i18n)
