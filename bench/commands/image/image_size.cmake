# The document-size commands on ten 8k x 8k RGBA layers: Image Size to 50 % bicubic beside OpenCV's
# resize and libvips' resize, 8 -> 16 bits beside OpenCV's convertTo, canvas and crop moves by whole
# tiles and by odd offsets beside a memcpy of the same bytes, and the peak memory of a trim.
qv_bench(image_size SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_size.cpp DEPS qv_cmd_image TBB::tbb PEERS OPENCV VIPS)
