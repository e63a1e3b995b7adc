# Filter kernels and their neighbours over fuzzer bytes: every kind with a record drawn from the input
# on a small float region (exact length, the same bytes from two tilings), the primitive renderer
# (bounds stay inside the clip), the EXIF entry readers, and the warp option readers.
qv_fuzz(filter_kernels SOURCES ${CMAKE_SOURCE_DIR}/fuzz/filter_kernels.cpp DEPS qv_algo)
qv_fuzz(render_primitives SOURCES ${CMAKE_SOURCE_DIR}/fuzz/render_primitives.cpp DEPS qv_algo)
qv_fuzz(exif_values SOURCES ${CMAKE_SOURCE_DIR}/fuzz/exif_values.cpp DEPS qv_algo)
qv_fuzz(warp_options SOURCES ${CMAKE_SOURCE_DIR}/fuzz/warp_options.cpp DEPS qv_algo)
# Raw Develop settings: read, written back, read again equal.
qv_fuzz(camera_raw_value SOURCES ${CMAKE_SOURCE_DIR}/fuzz/camera_raw_value.cpp DEPS qv_algo)
# Filter descriptors: any parsed filter written, dumped and parsed back, with its kind's exact members.
qv_fuzz(filter_descriptor SOURCES ${CMAKE_SOURCE_DIR}/fuzz/filter_descriptor.cpp DEPS qv_cmd_filter)
