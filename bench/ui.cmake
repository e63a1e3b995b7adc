# The menu model built as an open menu builds it each frame, and a key press matched against the
# binding list. No peer does either, so there is no comparison run.
qv_bench(ui SOURCES bench/ui_bench.cpp DEPS qv_ui qv_commands)
