# Embeds a text file as one NUL-terminated C++ char array.
# Run: cmake -DIN=<file> -DOUT=<file.cpp> -DNAME=<symbol> -P tools/gen/embed_text.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN} by tools/gen/embed_text.cmake; do not edit.\n"
  "extern const char ${NAME}[];\n"
  "const char ${NAME}[] = {\n  ${bytes}'\\0'};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
