# The 8x8 screen font, converted at build time from the console font package
# through our own code page 437 table and compiled into korvale_display.
set(KORVALE_FONT_FILE /usr/share/consolefonts/Uni2-VGA8.psf.gz CACHE FILEPATH
    "PSF1 console font with a Unicode table (Debian console-setup-linux)")
if(NOT EXISTS ${KORVALE_FONT_FILE})
  message(FATAL_ERROR "Font ${KORVALE_FONT_FILE} not found: install console-setup-linux")
endif()

add_executable(korvale_fontgen ${CMAKE_SOURCE_DIR}/tools/fontgen.cpp
                               ${CMAKE_SOURCE_DIR}/src/display/cp437.cpp)
target_include_directories(korvale_fontgen PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(korvale_fontgen PRIVATE ZLIB::ZLIB)

set(KORVALE_FONT_SOURCE ${CMAKE_BINARY_DIR}/generated/font_data.cpp)
add_custom_command(
  OUTPUT ${KORVALE_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND korvale_fontgen ${KORVALE_FONT_FILE} ${KORVALE_FONT_SOURCE}
  DEPENDS korvale_fontgen ${KORVALE_FONT_FILE}
  COMMENT "Generating the 8x8 code page 437 font"
  VERBATIM)
target_sources(korvale_display PRIVATE ${KORVALE_FONT_SOURCE})
# The font tests read the font file themselves.
target_link_libraries(korvale_display PUBLIC ZLIB::ZLIB)
