# The clone source's resampling of a transformed source patch (1024², three floats a pixel, one thread),
# beside OpenCV's bilinear remap of the same image through the same mapping when OpenCV is installed.
qv_bench(clone_patch SOURCES ${CMAKE_CURRENT_LIST_DIR}/clone_patch.cpp DEPS qv_cmd_paint PEERS OPENCV)
