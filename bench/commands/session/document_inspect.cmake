# Describing a document of 100 layers of 8192 x 8192 after one tile changed, beside writing the
# description's text.
qv_bench(document_inspect SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_inspect.cpp DEPS qv_cmd_session TBB::tbb)
