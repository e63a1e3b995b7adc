# The whole panorama merge on ten overlapping crops of one drawn scene, its peak memory beside the
# estimate the merge checks before it allocates.
qv_bench(panorama_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/panorama_merge.cpp DEPS qv_commands TBB::tbb)
