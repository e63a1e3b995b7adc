# The filter parameter readers over any id and any JSON: every filter id yields a filter whose fields
# lie in their ranges and whose JSON form serialises; the render filters' parameter normalising keeps
# only four-number colours and never the keys the output step reads.
qv_fuzz(filter_spec_parse SOURCES ${CMAKE_SOURCE_DIR}/fuzz/filter_spec_parse.cpp DEPS qv_cmd_filter)
qv_fuzz(render_params SOURCES ${CMAKE_SOURCE_DIR}/fuzz/render_params.cpp DEPS qv_cmd_filter)
