# cmake -DINPUT=file -DOUTPUT=file.inc -DNAME=identifier -P embed_bytes.cmake
# Writes INPUT's bytes as `static const unsigned char NAME[]`.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _length)
if(_length EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUTPUT}" "// Made from ${INPUT} by embed_bytes.cmake.\nstatic const unsigned char ${NAME}[] = {\n${_bytes}\n};\n")
