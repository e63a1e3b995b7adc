# Smart objects rendered from random records and contents: a failure is a message, a success the
# owner's pixel format and the same pixels again from the contents cache.
qv_fuzz(render_smart_object SOURCES fuzz/render_smart_object.cpp DEPS qv_commands)
