# The GPU canvas's upload side: packing composite floats into premultiplied 8-bit and half-float
# texels (OpenCV's conversion and premultiplication on the same pixels when installed), and one
# tile's upload with its mip chain on the headless context (libvips' halving chain when installed).
qv_bench(gpu_canvas SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_canvas.cpp DEPS qv_ui_shell TBB::tbb PEERS OPENCV VIPS)
