# lcms2 is the independent oracle for the fixed Lab <-> sRGB formulas; it is never linked into the
# product. Without it those comparisons are compiled out.
pkg_check_modules(QV_COLOR_TEST_LCMS2 IMPORTED_TARGET lcms2)
if(TARGET PkgConfig::QV_COLOR_TEST_LCMS2)
  target_link_libraries(color_tests PRIVATE PkgConfig::QV_COLOR_TEST_LCMS2)
  target_compile_definitions(color_tests PRIVATE QV_HAVE_LCMS2_ORACLE=1)
endif()
