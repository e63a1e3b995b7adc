# The Warp command's mesh render of an 8192² RGBA8 layer through an Arc warp, bilinear and bicubic;
# beside OpenCV's bilinear remap and libvips' bicubic mapim of the same per-pixel map when installed.
qv_bench(mesh_warp SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_warp.cpp DEPS qv_raster TBB::tbb PEERS OPENCV VIPS)
