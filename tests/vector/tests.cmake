# Designated initialisers that leave members at their defaults are the point in these tests.
target_compile_options(vector_tests PRIVATE -Wno-missing-field-initializers)
