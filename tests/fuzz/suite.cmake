# The fuzz targets that the test suite runs briefly in every build (a
# sanitizer build included), without libFuzzer: FuzzRun.cpp gives them a
# main that replays their kept inputs (tests/data/<name>/: the corpus and
# every input that once crashed) and then feeds them mutations of those for
# a few seconds, from a fixed seed. The real fuzzing is libFuzzer's
# (docs/development.md).
set(TV_FUZZ_LIBS_client_messages_fuzz tv_client)
set(TV_FUZZ_LIBS_server_peers_fuzz tv_server tv_gendata)
# Seconds of mutations per target in the suite.
set(TV_FUZZ_SUITE_SECONDS 10)

function(tv_fuzz_suite name)
  if(NOT TARGET tv_DeDazazoZar)
    return()
  endif()
  foreach(lib ${TV_FUZZ_LIBS_${name}_fuzz})
    if(NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  set(dir ${CMAKE_SOURCE_DIR}/tests)
  add_executable(${name}_fuzz_run ${dir}/fuzz/${name}_fuzz.cpp ${dir}/fuzz/FuzzRun.cpp)
  target_include_directories(${name}_fuzz_run PRIVATE ${dir})
  target_link_libraries(${name}_fuzz_run PRIVATE ${TV_FUZZ_LIBS_${name}_fuzz})
  add_test(NAME fuzz.${name}
    COMMAND ${ARGN} $<TARGET_FILE:${name}_fuzz_run> -seconds=${TV_FUZZ_SUITE_SECONDS} ${dir}/data/${name})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)
endfunction()
