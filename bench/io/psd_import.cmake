# Opening a 30-layer PSD as a document, against psd-tools (open and one array per layer) and ImageMagick
# reading every layer of the same file in the same run; and the user's job of an 11-layer file opened
# and saved as a .qvdoc in the program itself, veska, which the benchmark is built with, against GIMP in
# batch mode; and the program's second .qvdoc save of that file after a small edit.
qv_bench(psd_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/psd_import_bench.cpp DEPS qv_io TBB::tbb)
target_include_directories(bench_psd_import PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(bench_psd_import veska)
target_compile_definitions(bench_psd_import PRIVATE QV_VESKA_PROGRAM="$<TARGET_FILE:veska>")
