# Copying the selected pixels of an 8k x 8k layer to the clipboard image: a hard-edged rectangle (inner
# tiles shared, edge tiles cut) and a soft selection (every pixel's alpha weighted), with OpenCV's ROI copy
# and per-sample multiply on the same pixels when installed.
qv_bench(clipboard_copy SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_copy.cpp DEPS qv_cmd_clipboard TBB::tbb)
if(TARGET PkgConfig::PEER_OPENCV)
  target_link_libraries(bench_clipboard_copy PRIVATE PkgConfig::PEER_OPENCV)
  target_compile_definitions(bench_clipboard_copy PRIVATE QV_PEER_OPENCV=1)
endif()
