# Fade of a whole 8192² layer (RGBA8 and RGBA16) beside a pooled memcpy of the same bytes, and Purge ›
# Histories over ten documents of fifty states.
qv_bench(edit_menu SOURCES bench/edit_menu.cpp DEPS qv_commands TBB::tbb)
