# The extra edit and layer commands through the dispatcher: stroke of width 10 on a large selection, and
# a visibility switch in a document of 1,000 layers; OpenCV's dilate + erode on the same pixels when
# installed.
qv_bench(extra_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/extra_commands.cpp DEPS qv_commands TBB::tbb PEERS OPENCV)
