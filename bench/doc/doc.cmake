# Document copies (tiles shared, not copied) and layer lookup in deep trees. No peer library does
# either, so there is no comparison run.
qv_bench(doc SOURCES ${CMAKE_CURRENT_LIST_DIR}/doc_bench.cpp DEPS qv_doc TBB::tbb)
