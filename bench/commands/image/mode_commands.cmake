# Image > Mode conversions on a 24 Mpx picture: Indexed Color (selective palette, diffusion dither) and
# Bitmap (diffusion and halftone), each the whole command from composite to commit, and one colour-table
# entry changed on the indexed result.
qv_bench(mode_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/mode_commands.cpp DEPS qv_cmd_image TBB::tbb)
