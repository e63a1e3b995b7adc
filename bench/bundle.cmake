# The bundle container: content names against b3sum, entry compression on the pool against the zstd
# tool at the same level, ZIP writing and verified tile loading.
qv_bench(bundle SOURCES bench/bundle_bench.cpp DEPS qv_format TBB::tbb)
