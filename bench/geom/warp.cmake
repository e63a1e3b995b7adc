# Envelope warps: per-point mapping, mesh building and the point search. No peer library does this work.
qv_bench(warp SOURCES ${CMAKE_CURRENT_LIST_DIR}/warp_bench.cpp DEPS qv_geom)
