# Compiles each case of unnoted_writes.cpp on its own (syntax only): case 0
# must compile, every other case must fail with its message.
#   cmake -DCOMPILER=... -DSOURCE_ROOT=... -DSOURCE=... -P unnoted_writes.cmake
# case|pattern of the compiler's message (GCC's or Clang's)
set(expected_failures
  "1|read-only location|cannot assign to return value"
  "2|conversion from [^ ]*const void\\*|parameter of type 'void \\*' with an rvalue of type .*const_pointer"
  "3|conversion from .*const_pointer|variable of type 'std::uint8_t \\*' .* with an rvalue of type .*const_pointer"
  "4|FireCanvas[^ ]* is not a member|no member named 'FireCanvas'"
  "5|canvasChanges[^ ]* is not a member|no member named 'canvasChanges'"
  "6|noteCanvasRow[^ ]* is not a member|no member named 'noteCanvasRow'")

function(compile_case number result_var output_var)
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${SOURCE_ROOT} -DCASE=${number} ${SOURCE}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

compile_case(0 result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the noted writes (case 0) do not compile:\n${output}")
endif()
foreach(entry IN LISTS expected_failures)
  string(REPLACE "|" ";" parts "${entry}")
  list(POP_FRONT parts number)
  list(JOIN parts "|" pattern)
  compile_case(${number} result output)
  if(result EQUAL 0)
    message(FATAL_ERROR "case ${number}, a write past the notes, compiles")
  endif()
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "case ${number} fails, but not with '${pattern}':\n${output}")
  endif()
  message(STATUS "case ${number} does not compile, as it must")
endforeach()
