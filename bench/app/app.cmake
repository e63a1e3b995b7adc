# A no-op "engine.execute" round trip over the control port against a bare loopback echo of the same
# line in the same run, on one connection and on sixteen.
qv_bench(control_port SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_port.cpp DEPS qv_app)
# The AI service's work around a model run (Select Subject at 1024 × 1024, encode and decode), over tiny
# stand-in models that the benchmark writes.
qv_bench(ai_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_models.cpp DEPS qv_app)
target_include_directories(bench_ai_models PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
target_compile_definitions(bench_ai_models PRIVATE QV_AI_RUNTIME_DIR="${CMAKE_SOURCE_DIR}/build/ai-runtime")
