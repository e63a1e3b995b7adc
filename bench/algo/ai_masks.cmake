# The AI models' answers made into document masks on 16 threads: the point-prompt model's 256 x 256
# logits upsampled over a 6000 x 4000 box, and the subject model's 1024 x 1024 probabilities over the
# same canvas, beside OpenCV's bilinear resize plus threshold when installed.
qv_bench(ai_masks SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_masks.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
