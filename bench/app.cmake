# A no-op "engine.execute" round trip over the control port against a bare loopback echo of the same
# line in the same run, on one connection and on sixteen.
qv_bench(control_port SOURCES bench/control_port.cpp DEPS qv_app)
