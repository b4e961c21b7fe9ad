# Turns a text file into a C++ source defining one string constant.
file(READ ${INPUT} VD_TEXT)
file(WRITE ${OUTPUT} "// Generated from ${NAME_SOURCE}.\nnamespace vd::shell {\nextern const char* const ${SYMBOL};\nconst char* const ${SYMBOL} = R\"vdtext(${VD_TEXT})vdtext\";\n}\n")
