# Writes a C++ source that holds a grammar image as bytes:
#   cmake -DINPUT=<image> -DOUTPUT=<source> -DFUNCTION=<name> -P embed_image.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"grammar_images.h\"\n"
  "namespace zembra::lang {\n"
  "namespace {\nconst std::uint8_t kImage[] = {${bytes}};\n}\n"
  "std::span<const std::uint8_t> ${FUNCTION}() { return kImage; }\n"
  "} // namespace zembra::lang\n")
