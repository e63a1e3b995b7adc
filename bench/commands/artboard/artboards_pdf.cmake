# Artboards to one PDF: the export of two 2048² boards against TurboJPEG's compression of the same pages.
qv_bench(artboards_pdf SOURCES ${CMAKE_CURRENT_LIST_DIR}/artboards_pdf.cpp DEPS qv_commands TBB::tbb libjpeg-turbo::turbojpeg)
