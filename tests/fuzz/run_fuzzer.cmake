# Runs one fuzzer for SECONDS on its seeds: cmake -DFUZZER= -DSEEDS= -DWORK= -DSECONDS= -P this.
# Inputs it finds go to WORK (the first corpus folder is where libFuzzer writes), and so does a
# crashing input, named crash-<hash>; copy that into SEEDS once the fault is fixed.
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${result}); the input is in ${WORK}/")
endif()
