# Writes every file of data/SYSTEM, data/tables and data/models into a C++
# source as byte arrays, for korvale-batch --init:
#   cmake -DDATA_DIR=.../data -DOUTPUT=... -P embed_shipped_files.cmake
# The folders come in this order, their files sorted by name; files whose
# names start with a dot are left out (as a shell's * leaves them out).
set(folders SYSTEM tables models)

set(arrays "")
set(entries "")
set(index 0)
foreach(folder IN LISTS folders)
  file(GLOB paths LIST_DIRECTORIES false RELATIVE ${DATA_DIR}/${folder} ${DATA_DIR}/${folder}/*)
  list(SORT paths)
  foreach(name IN LISTS paths)
    if(name MATCHES "^\\.")
      continue()
    endif()
    file(READ ${DATA_DIR}/${folder}/${name} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    if(size EQUAL 0)
      set(bytes "0")  # an array cannot be empty; the size says 0
    else()
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    endif()
    string(APPEND arrays "const char kFile${index}[] = {${bytes}};\n")
    string(APPEND entries "    {\"${folder}\", \"${name}\", {kFile${index}, ${size}}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
endforeach()

set(text "// Generated from data/ by cmake/embed_shipped_files.cmake; do not edit.\n")
string(APPEND text "#include \"batch/shipped_files.h\"\n\nnamespace korvale {\n")
if(index EQUAL 0)
  string(APPEND text "\nstd::span<const ShippedFile> shippedFiles() { return {}; }\n")
else()
  string(APPEND text "namespace {\n\n${arrays}\nconst ShippedFile kShippedFiles[] = {\n${entries}};\n\n}  // namespace\n\n")
  string(APPEND text "std::span<const ShippedFile> shippedFiles() { return kShippedFiles; }\n")
endif()
string(APPEND text "\n}  // namespace korvale\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
