# Whole-document commands of the core table: turning an 8k x 8k document of ten layers by 90 degrees,
# with OpenCV's rotate on the same pixels when installed.
qv_bench(engine_commands SOURCES bench/engine_commands.cpp DEPS qv_engine TBB::tbb)
if(TARGET PkgConfig::PEER_OPENCV)
  target_link_libraries(bench_engine_commands PRIVATE PkgConfig::PEER_OPENCV)
  target_compile_definitions(bench_engine_commands PRIVATE QV_PEER_OPENCV=1)
endif()
