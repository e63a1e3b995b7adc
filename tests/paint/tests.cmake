# Brush tip files for the decoder tests are written with zlib, as the preset store writes them.
target_link_libraries(paint_tests PRIVATE ZLIB::ZLIB)
