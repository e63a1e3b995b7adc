# The Save for Web preview's JPEG encode of one megapixel at quality 60 against TurboJPEG on the same
# pixels.
qv_bench(ui_web_preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_preview.cpp DEPS qv_edit libjpeg-turbo::turbojpeg)
