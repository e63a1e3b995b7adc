# The dispatcher, history and job tests run real commands, so they build engines with the full catalogue.
target_link_libraries(engine_tests PRIVATE qv_commands)
