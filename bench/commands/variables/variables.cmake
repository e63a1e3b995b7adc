# Applying a data set whose pixels value fills a layer (Fill, bicubic) from a 1000² image into 4000²,
# beside OpenCV's resize INTER_CUBIC of the same pixels when OpenCV is installed (the target: at most
# 1.0 × it, PSNR at least 45 dB between the two, printed as a counter).
qv_bench(variables SOURCES ${CMAKE_CURRENT_LIST_DIR}/variables_bench.cpp DEPS qv_commands TBB::tbb PEERS OPENCV)
