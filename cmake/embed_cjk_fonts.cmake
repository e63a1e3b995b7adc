# cmake -DOUT=<file.cpp> -DSUBSET=<hb-subset or empty> -DFONT=<NotoSansCJK-Regular.ttc or empty>
#       -DCODES=<code;...> -DFACES=<face index;...> -DDIR=<catalogue folder> -P embed_cjk_fonts.cmake
# Subsets the CJK face of each language to the characters of its catalogue and writes the subsets as
# byte arrays with `qv::ui::cjk_font_subset`. Without the tool or the font the table stays empty.
set(body "// Generated at build time from the interface catalogues.\n#include \"ui/toolkit/fonts.hpp\"\n\nnamespace qv::ui {\nnamespace {\n")
set(lookup "")
set(n 0)
foreach(code face IN ZIP_LISTS CODES FACES)
  if(NOT SUBSET OR NOT FONT OR NOT EXISTS "${FONT}")
    break()
  endif()
  set(sub "${OUT}.${code}.otf")
  execute_process(COMMAND "${SUBSET}" "--font-file=${FONT}" "--face-index=${face}"
                          "--text-file=${DIR}/${code}.tsv" "--output-file=${sub}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${sub}")
    message(WARNING "CJK subset for ${code} failed: ${err}")
    continue()
  endif()
  file(READ "${sub}" hex HEX)
  file(REMOVE "${sub}")
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char k${n}[] = {${bytes}0};\n")
  string(APPEND lookup "  if (code == \"${code}\") return {k${n}, ${size}};\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nstd::span<const unsigned char> cjk_font_subset(std::string_view code) {\n${lookup}  (void)code;\n  return {};\n}\n\n}  // namespace qv::ui\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
