# Turns one .glsl file into a C++ source that defines `const char <NAME>[]`.
# Run as: cmake -DIN=file.glsl -DOUT=file.cpp -DNAME=kGlsl_folder_stem -P EmbedGlsl.cmake
file(READ "${IN}" body)
string(FIND "${body}" ")glsl\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string terminator )glsl\"")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; edit the .glsl file instead.\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"glsl(${body})glsl\";\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
