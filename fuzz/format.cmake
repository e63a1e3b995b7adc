# Manifest record readers over any JSON, on the tree and buffered-content paths; whatever reads must
# write and read back equal. Linked against the format module like the other targets against theirs,
# so that a record reader's new dependency needs no edit here.
qv_fuzz(manifest_records SOURCES ${CMAKE_SOURCE_DIR}/fuzz/manifest_records.cpp DEPS qv_format)

# The bundle container: the ZIP reader with its inflater, and the recovery record reader.
foreach(target bundle_zip bundle_recovery_info)
  qv_fuzz(${target} SOURCES fuzz/${target}.cpp DEPS qv_format)
  target_include_directories(fuzz_${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endforeach()

# A whole open over any manifest text, content from a bundle our writer made.
qv_fuzz(bundle_manifest SOURCES ${CMAKE_SOURCE_DIR}/fuzz/bundle_manifest.cpp DEPS qv_format)

# Layer-effect records alone: each effect kind and the pieces they share, read, written and re-read;
# the preset form of one effect and the warp filters' and paths' choice readers.
qv_fuzz(effect_records SOURCES ${CMAKE_SOURCE_DIR}/fuzz/effect_records.cpp DEPS qv_format qv_algo)
