# Manifest record readers over any JSON, on the tree and buffered-content paths; whatever reads must
# write and read back equal. Linked against the format module like the other targets against theirs,
# so that a record reader's new dependency needs no edit here.
qv_fuzz(manifest_records SOURCES ${CMAKE_SOURCE_DIR}/fuzz/manifest_records.cpp DEPS qv_format)
