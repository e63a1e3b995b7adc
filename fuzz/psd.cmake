# The PSD/PSB file reader with the writer's round trip, and the channel decoders with their encoders.
foreach(target psd_read psd_channels)
  qv_fuzz(${target} SOURCES fuzz/${target}.cpp DEPS qv_psd)
endforeach()
