# Provides the imported target TagLib::TagLib.
# Natively it is Debian's libtag1-dev found through pkg-config. The Windows cross
# build points SONOMARK_TAGLIB_PREFIX at a static TagLib built from Debian's source.
if(TARGET TagLib::TagLib)
  return()
endif()

if(SONOMARK_TAGLIB_PREFIX)
  find_library(SONOMARK_TAGLIB_LIBRARY NAMES tag libtag PATHS ${SONOMARK_TAGLIB_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
  add_library(TagLib::TagLib STATIC IMPORTED GLOBAL)
  set_target_properties(TagLib::TagLib PROPERTIES
    IMPORTED_LOCATION ${SONOMARK_TAGLIB_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES "${SONOMARK_TAGLIB_PREFIX}/include;${SONOMARK_TAGLIB_PREFIX}/include/taglib"
    INTERFACE_COMPILE_DEFINITIONS TAGLIB_STATIC)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET GLOBAL taglib>=1.13)
  add_library(TagLib::TagLib ALIAS PkgConfig::TAGLIB)
endif()
