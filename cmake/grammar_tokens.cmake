# Writes the value-less tokens of a Bison grammar as an X-macro list, so that
# the hand-written lexer and the grammar share one token list: the grammar's.
#
#   cmake -DGRAMMAR=src/lang/dparser.y -DOUTPUT=.../dparser_tokens.h -DMACRO=NAME -P grammar_tokens.cmake
#
# The tokens are the names of the %token lines that follow the comment
# "/* Value-less tokens" up to "%token EOF 0", in their order.
file(STRINGS "${GRAMMAR}" lines)
set(inside OFF)
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^/\\* Value-less tokens")
    set(inside ON)
  elseif(inside AND line MATCHES "^%token EOF")
    break()
  elseif(inside AND line MATCHES "^%token[ \t]+(.*)$")
    string(STRIP "${CMAKE_MATCH_1}" rest)
    string(REGEX REPLACE "[ \t]+" ";" tokens "${rest}")
    list(APPEND names ${tokens})
  endif()
endforeach()
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "${GRAMMAR}: no value-less tokens found")
endif()

get_filename_component(grammar_name "${GRAMMAR}" NAME)
set(text "// Generated from ${grammar_name} by cmake/grammar_tokens.cmake: do not edit.\n")
string(APPEND text "// The grammar's value-less tokens, in its order (${count}).\n#pragma once\n\n")
string(APPEND text "#define ${MACRO}(X)")
foreach(name IN LISTS names)
  string(APPEND text " \\\n  X(${name})")
endforeach()
string(APPEND text "\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
