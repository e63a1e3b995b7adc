# Some pass tests run whole commands on engines with the full catalogue.
target_link_libraries(edit_tests PRIVATE qv_commands)
