# cmake -DORVALIS=... -DHELP2MAN=... -DOUTPUT=orvalis.1 -P ManPage.cmake
# Makes orvalis(1) from the command's own help: help2man reads `orvalis --help` and `--version`,
# and every command listed there adds its own `--help` as a section, so the page cannot drift.
execute_process(COMMAND ${ORVALIS} --help OUTPUT_VARIABLE overview RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "orvalis --help failed (${status})")
endif()
string(REGEX MATCH "Commands:\n(.*)" _ "${overview}")
string(REGEX REPLACE "\n\n.*" "" command_block "${CMAKE_MATCH_1}")
string(REPLACE "\n" ";" command_lines "${command_block}")

set(include_text "[COMMANDS]\n")
foreach(line IN LISTS command_lines)
  string(REGEX MATCH "^  ([a-z][a-z-]*)" _ "${line}")
  if(NOT CMAKE_MATCH_1)
    continue()
  endif()
  set(command ${CMAKE_MATCH_1})
  execute_process(COMMAND ${ORVALIS} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "orvalis ${command} --help failed (${status})")
  endif()
  # roff: backslashes doubled, and no line may start with a control character.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "\n." "\n\\&." help "${help}")
  string(REPLACE "\n'" "\n\\&'" help "${help}")
  string(REPLACE "\n[" "\n\\&[" help "${help}")
  string(APPEND include_text ".SS \"orvalis ${command}\"\n.nf\n${help}.fi\n")
endforeach()
string(APPEND include_text "[FILES]\nProjects: PTGui-kind \\fI.pts\\fR and Panotools-kind \\fI.pto\\fR files.\n"
  "The engine library is \\fIlibOrvalisEngine.so.0\\fR; hosts build against it with\n"
  "\\fBpkg-config orvalis\\fR or CMake's \\fBfind_package(Orvalis)\\fR.\n")
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(WRITE ${output_dir}/orvalis.h2m "${include_text}")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --include=${output_dir}/orvalis.h2m
  --name "stitch the videos of a fisheye camera rig into 360-degree video" --output=${OUTPUT} ${ORVALIS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status})")
endif()
