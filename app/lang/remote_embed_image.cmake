# Writes a C++ source that holds a grammar image as bytes, declared in HEADER:
#   cmake -DINPUT=<image> -DOUTPUT=<source> -DFUNCTION=<name> -DHEADER=<h> -P remote_embed_image.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"${HEADER}\"\n"
  "namespace zembra::lang {\n"
  "namespace {\nconst std::uint8_t kImage[] = {${bytes}};\n}\n"
  "std::span<const std::uint8_t> ${FUNCTION}() { return kImage; }\n"
  "} // namespace zembra::lang\n")
