# Runs one libFuzzer target for SECONDS on a scratch copy of its seed corpus (the committed
# corpus stays as it is). Any finding (crash, sanitizer report, leak, timeout, oversized
# allocation) fails the test and leaves the input that caused it in WORK/artifacts.
#   cmake -DFUZZER=<program> -DSECONDS=<n> -DCORPUS=<folder> -DDICT=<file> -DWORK=<folder> -P RunFuzzer.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable FUZZER SECONDS CORPUS DICT WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "RunFuzzer.cmake needs -D${variable}=")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/artifacts)
file(COPY ${CORPUS}/ DESTINATION ${WORK}/corpus)
# A host buffer or table never needs more than a small multiple of a 64 KiB input, so any
# single allocation beyond 256 MiB is reported as a finding.
execute_process(
  COMMAND ${FUZZER} -dict=${DICT} -max_len=65536 -malloc_limit_mb=256 -timeout=10 -max_total_time=${SECONDS}
          -print_final_stats=1 -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus
  RESULT_VARIABLE result
  OUTPUT_FILE ${WORK}/fuzz.log ERROR_FILE ${WORK}/fuzz.log)
file(STRINGS ${WORK}/fuzz.log summary REGEX "^(#[0-9]+[ \t]+DONE|stat::number_of_executed_units)")
foreach(line IN LISTS summary)
  message(STATUS "${line}")
endforeach()
if(NOT result EQUAL 0)
  file(STRINGS ${WORK}/fuzz.log lines)
  list(LENGTH lines count)
  set(first 0)
  if(count GREATER 60)
    math(EXPR first "${count} - 60")
  endif()
  list(SUBLIST lines ${first} -1 tail)
  list(JOIN tail "\n" tail)
  message(FATAL_ERROR "${tail}\n${FUZZER} found a problem (exit ${result}); its input is in ${WORK}/artifacts, "
                      "the log in ${WORK}/fuzz.log")
endif()
