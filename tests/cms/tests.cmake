# lcms2 serves only as an oracle in these tests; it is never linked into the product.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(cms_tests PRIVATE PkgConfig::LCMS2)
