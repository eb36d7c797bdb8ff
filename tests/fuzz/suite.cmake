# The fuzz targets that the test suite runs briefly in every build (a
# sanitizer build included), without libFuzzer: FuzzRun.cpp gives them a
# main that replays their kept inputs (tests/data/<name>/: the corpus and
# every input that once crashed) and then feeds them mutations of those for
# a few seconds, from a fixed seed. The real fuzzing is libFuzzer's
# (docs/development.md).
set(TV_FUZZ_LIBS_client_messages_fuzz tv_client)
set(TV_FUZZ_LIBS_server_peers_fuzz tv_server tv_gendata)
# The rest need the engine and the server's world model; their kept inputs
# lie in directories named after what they read.
set(_tv_fuzz_engine tv_world_server tv_zoltc tv_DeDazazoZar tv_network tv_framework)
foreach(n assembler console_line entity_state fast_forms level_data net_stream zes zes_run zoltc_compiler)
  set(TV_FUZZ_LIBS_${n}_fuzz ${_tv_fuzz_engine})
endforeach()
set(TV_FUZZ_DIRS_assembler tests/data/zas)
set(TV_FUZZ_DIRS_console_line tests/data/console_lines)
set(TV_FUZZ_DIRS_entity_state tests/data/entity_state)
set(TV_FUZZ_DIRS_fast_forms bench/vm)
set(TV_FUZZ_DIRS_level_data tests/data/levels)
set(TV_FUZZ_DIRS_net_stream tests/data/net_stream)
set(TV_FUZZ_DIRS_zes tests/data/zes)
set(TV_FUZZ_DIRS_zes_run tests/data/zes)
set(TV_FUZZ_DIRS_zoltc_compiler tests/data/zolt)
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
  set(corpus ${dir}/data/${name})
  if(DEFINED TV_FUZZ_DIRS_${name})
    set(corpus ${CMAKE_SOURCE_DIR}/${TV_FUZZ_DIRS_${name}})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${ARGN} $<TARGET_FILE:${name}_fuzz_run> -seconds=${TV_FUZZ_SUITE_SECONDS} ${corpus})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)
endfunction()
