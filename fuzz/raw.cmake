# The camera raw readers: recognition, decoding, development and the preview at small limits; the
# lossless JPEG decoder; the IFD chain walk with every value read; DNG opcode lists; JPEG frame sizes.
foreach(kind camera_raw_open ljpeg_decode tiff_ifd_chain dng_opcode_lists jpeg_frame_size)
  qv_fuzz(${kind} SOURCES ${CMAKE_SOURCE_DIR}/fuzz/${kind}.cpp DEPS qv_raw)
endforeach()
# Opening any bytes as a document (bundle, PSD, camera raw, flat pictures) through the product's entry,
# for inputs whose sizes the readers' small limits accept.
qv_fuzz(open_document SOURCES ${CMAKE_SOURCE_DIR}/fuzz/open_document.cpp DEPS qv_io)
