# The PSD/PSB file reader with the writer's round trip, the channel decoders with their encoders, and
# action descriptors read and written back.
foreach(target psd_read psd_channels psd_descriptor)
  qv_fuzz(${target} SOURCES fuzz/${target}.cpp DEPS qv_psd)
endforeach()
