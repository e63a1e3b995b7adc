# Copying the selected pixels of an 8k x 8k layer to the clipboard image: a hard-edged rectangle (inner
# tiles shared, edge tiles cut) and a soft selection (every pixel's alpha weighted), with OpenCV's ROI copy
# and per-sample multiply on the same pixels when installed.
qv_bench(clipboard_copy SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_copy.cpp DEPS qv_cmd_clipboard TBB::tbb PEERS OPENCV)
