# stb_image from Debian's libstb-dev, which the map previews are decoded with. Its one header carries the
# implementation, compiled once into the app (for PNG only); nothing links libstb. Both targets take a copy of
# the header in the build folder, so that the host's /usr/include never lands on a MinGW include path.
find_path(VANTOREL_STB_IMAGE_HOST_INCLUDE stb_image.h PATHS /usr/include/stb NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VANTOREL_STB_IMAGE_HOST_INCLUDE)
  message(FATAL_ERROR "The map previews need Debian's stb headers: install libstb-dev.")
endif()
configure_file("${VANTOREL_STB_IMAGE_HOST_INCLUDE}/stb_image.h" "${CMAKE_BINARY_DIR}/third_party/stb_image/stb_image.h"
               COPYONLY)
set(VANTOREL_STB_IMAGE_INCLUDE "${CMAKE_BINARY_DIR}/third_party/stb_image")

# zlib inflates a preview's pixel data once before stb_image decodes it, to refuse data that inflates past what the
# stated size needs before the memory is spent. Debian's zlib1g-dev on Linux, libz-mingw-w64-dev for Windows, where
# it is linked statically like everything else.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
