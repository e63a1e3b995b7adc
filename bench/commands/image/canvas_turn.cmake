# Whole-document commands of the core table: turning an 8k x 8k document of ten layers by 90 degrees,
# with OpenCV's rotate on the same pixels when installed.
qv_bench(canvas_turn SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_turn.cpp DEPS qv_cmd_image TBB::tbb PEERS OPENCV)
