# Third-party libraries, all from Debian packages (see scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1-c++)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(GLM REQUIRED IMPORTED_TARGET glm)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(qv_freeimage INTERFACE)
target_include_directories(qv_freeimage INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(qv_freeimage INTERFACE ${FREEIMAGE_LIBRARY})

# Debian's TinyXML is built with its STL strings; the headers must agree.
add_library(qv_tinyxml INTERFACE)
target_compile_definitions(qv_tinyxml INTERFACE TIXML_USE_STL)
target_link_libraries(qv_tinyxml INTERFACE PkgConfig::TINYXML)
