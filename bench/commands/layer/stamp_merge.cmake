# Stamp Visible of 20 layers and Merge Visible of 8, each 4096 x 4096 and partly transparent, run as
# commands; libvips' composite over the same pixels when installed.
qv_bench(stamp_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/stamp_merge.cpp DEPS qv_commands TBB::tbb PEERS VIPS)
