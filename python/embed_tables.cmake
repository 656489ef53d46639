# Writes the shipped space group table and matrix file into a C++ source as
# byte arrays: cmake -DOUTPUT=... -DSPACE_GROUPS=... -DMATRICES=... -P embed_tables.cmake
function(embed variable file out)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  set(${out} "${${out}}extern const char ${variable}[] = {${bytes}};\nextern const std::size_t ${variable}Size = ${size};\n" PARENT_SCOPE)
endfunction()

set(text "// Generated from data/SYSTEM by python/embed_tables.cmake; do not edit.\n#include <cstddef>\n\nnamespace korvale::python {\n\n")
embed(kShippedSpaceGroups ${SPACE_GROUPS} text)
embed(kShippedMatrices ${MATRICES} text)
string(APPEND text "\n}  // namespace korvale::python\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
