# Switching a 1,000-layer document between layer comps through the dispatcher, and a slider drag of
# 600 commits that coalesce into one undo step. No peer library has either, so nothing is compared.
qv_bench(comps SOURCES ${CMAKE_CURRENT_LIST_DIR}/comps_bench.cpp DEPS qv_commands TBB::tbb)
