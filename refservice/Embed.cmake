# Turns a file into a C++ source that defines a NUL-terminated char array.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=kName -P Embed.cmake
file(READ "${INPUT}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," content "${content}")
string(REGEX REPLACE "((,[^,]*){16})," "\\1,\n" content "${content}")
file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n\nnamespace tw::refservice {\n"
    "extern const char ${SYMBOL}[] = {\n${content}'\\0'};\n"
    "extern const std::size_t ${SYMBOL}Size = sizeof(${SYMBOL}) - 1;\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
