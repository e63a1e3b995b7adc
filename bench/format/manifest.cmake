# Writing and reading the manifest of a large document, each beside nlohmann-json doing the generic
# part of the same work (dump(2) of the same tree, parse of the same text) in the same run, and the
# float text beside bare std::to_chars.
qv_bench(manifest SOURCES ${CMAKE_CURRENT_LIST_DIR}/manifest_bench.cpp DEPS qv_format)
