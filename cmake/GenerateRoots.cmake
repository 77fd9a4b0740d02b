# cmake -DROOTS_DIR=<folder> -DOUT=<file.cpp> -P GenerateRoots.cmake
# Writes every *.crt of the folder, in name order, as one PEM byte array.
file(GLOB roots "${ROOTS_DIR}/*.crt")
list(SORT roots)
set(hex "")
set(count 0)
foreach(root IN LISTS roots)
  file(READ "${root}" pem HEX)
  # Each file ends with a line feed of its own; one more keeps the blocks apart.
  string(APPEND hex "${pem}0a")
  math(EXPR count "${count} + 1")
endforeach()
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
  "// Generated at build time from ${ROOTS_DIR} (${count} certificates). Do not edit.\n"
  "#include \"net/embedded_roots.h\"\n\n"
  "namespace velloran {\n\n"
  "const unsigned char kEmbeddedRootsPem[] = {\n${bytes}};\n"
  "const size_t kEmbeddedRootsPemSize = ${size};\n"
  "const int kEmbeddedRootsCount = ${count};\n\n"
  "}  // namespace velloran\n")
file(RENAME "${OUT}.tmp" "${OUT}")
