# Placed-layer blocks and smart filters read from any bytes; what reads writes back and reads again.
qv_fuzz(psd_smart SOURCES fuzz/psd_smart.cpp DEPS qv_io)
