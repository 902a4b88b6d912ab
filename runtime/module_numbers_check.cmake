# Two source files given one module number do not build. Run as a test:
#   cmake -DCOMPILER=c++ -DHEADER=runtime/place.h -DSCRATCH=dir -P module_numbers_check.cmake
# The table of runtime/place.h is compiled twice in SCRATCH: as it stands,
# which must build, and with its second module given the first one's number,
# which must fail on the table's uniqueness check.
foreach(variable COMPILER HEADER SCRATCH)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "module_numbers_check.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ ${HEADER} table)
string(REGEX MATCHALL "{\"[^\"]+\", 0x[0-9A-Fa-f]+}" lines "${table}")
list(LENGTH lines count)
if(count LESS 2)
  message(FATAL_ERROR "no table of two or more module numbers found in ${HEADER}")
endif()
list(GET lines 0 first)
list(GET lines 1 second)
string(REGEX REPLACE ".*(0x[0-9A-Fa-f]+)}" "\\1" first_number "${first}")
string(REGEX REPLACE "0x[0-9A-Fa-f]+}" "${first_number}}" second_renumbered "${second}")
string(REPLACE "${second}" "${second_renumbered}" duplicated "${table}")

function(compile name text out_result out_output)
  file(WRITE ${SCRATCH}/${name}/runtime/place.h "${text}")
  file(WRITE ${SCRATCH}/${name}/check.cpp "#include \"runtime/place.h\"\nint main() { return 0; }\n")
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I ${SCRATCH}/${name} ${SCRATCH}/${name}/check.cpp
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

compile(as_it_stands "${table}" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the table of module numbers does not build as it stands:\n${output}")
endif()
compile(duplicated "${duplicated}" result output)
if(result EQUAL 0)
  message(FATAL_ERROR "two modules given one number (${second_renumbered}) built without an error")
endif()
if(NOT output MATCHES "two modules have one module number")
  message(FATAL_ERROR "two modules given one number failed, but not on the table's check:\n${output}")
endif()
message(STATUS "two modules given one number (${first} and ${second_renumbered}) do not build")
