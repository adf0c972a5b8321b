# cyc_add_native_layer(<name> [ROM <image>] TOMLS <file>... [SEEDS <log>...]
#                      [CAPTURES <log>...] [GAME] [DEPENDS <target>...])
#
# Runs the translator (cyc_translate) at build time and compiles what it
# writes into ${CMAKE_BINARY_DIR}/cyc/generated/<name>/: game_cyc.cpp (view
# tables, guard data, identity words, hook sites, RAM views and the
# dispatcher) and, with ROM, game_cyc_b00.cpp ... game_cyc_b3F.cpp, one per
# 4 KB page of program ROM (the chunks of the pages that hold code). Without
# ROM the layer is the untranslated one, generated from the declarations
# alone. The result is an object library <name> that carries the runtime of
# translated code too (hook sites, RAM views); link it into one program.
# The feedback files a declaration names (`cycle_seed_file`,
# `cycle_capture_file`, beside it; the first declaration's only with GAME)
# are read by the translator when they exist: a stamp of each, checked at
# every build, translates again when one appears, changes or goes.
include_guard(GLOBAL)

# Appends to OUT_VAR the feedback files TOML names, as paths beside it.
function(cyc_toml_feedback_files TOML OUT_VAR)
  get_filename_component(toml_dir "${TOML}" DIRECTORY)
  file(STRINGS "${TOML}" lines REGEX "^[ \t]*cycle_(seed|capture)_file[ \t]*=")
  set(files ${${OUT_VAR}})
  foreach(line IN LISTS lines)
    if(line MATCHES "=[ \t]*\"([^\"]+)\"")
      list(APPEND files "${toml_dir}/${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${OUT_VAR} ${files} PARENT_SCOPE)
endfunction()

function(cyc_add_native_layer NAME)
  set(runtime_sources
    ${CMAKE_SOURCE_DIR}/cyc/cyc_hooks.cpp
    ${CMAKE_SOURCE_DIR}/cyc/cyc_ramview.cpp
    ${CMAKE_SOURCE_DIR}/cyc/cyc_native_wait_decline.cpp
    ${CMAKE_SOURCE_DIR}/cyc/cyc_native_none.cpp)
  cmake_parse_arguments(PARSE_ARGV 1 L "GAME" "ROM;OUT" "TOMLS;SEEDS;CAPTURES;DEPENDS")
  if(NOT L_TOMLS)
    message(FATAL_ERROR "cyc_add_native_layer(${NAME}) needs TOMLS")
  endif()
  if(L_OUT)
    set(dir "${L_OUT}")
  else()
    set(dir "${CMAKE_BINARY_DIR}/cyc/generated/${NAME}")
  endif()
  file(MAKE_DIRECTORY "${dir}")
  set(outputs "${dir}/game_cyc.cpp")
  set(args --out "${dir}")
  foreach(t IN LISTS L_TOMLS)
    list(APPEND args --toml "${t}")
  endforeach()
  if(L_ROM)
    list(APPEND args --rom "${L_ROM}")
    foreach(i RANGE 0 63)
      math(EXPR hi "${i} / 16")
      math(EXPR lo "${i} % 16")
      string(SUBSTRING "0123456789ABCDEF" ${hi} 1 h)
      string(SUBSTRING "0123456789ABCDEF" ${lo} 1 l)
      list(APPEND outputs "${dir}/game_cyc_b${h}${l}.cpp")
    endforeach()
  endif()
  if(L_GAME)
    list(APPEND args --game)
  endif()
  foreach(s IN LISTS L_SEEDS)
    list(APPEND args --seed "${s}")
  endforeach()
  foreach(c IN LISTS L_CAPTURES)
    list(APPEND args --capture "${c}")
  endforeach()
  set(feedback "")
  set(index 0)
  foreach(t IN LISTS L_TOMLS)
    if(index GREATER 0 OR L_GAME)
      cyc_toml_feedback_files("${t}" feedback)
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(stamps "")
  set(stamp_commands "")
  foreach(f IN LISTS feedback)
    get_filename_component(fname "${f}" NAME)
    set(stamp "${dir}/feedback-${fname}.stamp")
    list(APPEND stamps "${stamp}")
    list(APPEND stamp_commands COMMAND ${CMAKE_COMMAND} -DSRC=${f} -DDST=${stamp}
         -P ${CMAKE_SOURCE_DIR}/cyc/cyc_feedback_stamp.cmake)
  endforeach()
  if(stamps)
    add_custom_target(${NAME}_feedback ${stamp_commands} BYPRODUCTS ${stamps} VERBATIM)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND cyc_translate ${args}
    DEPENDS cyc_translate ${L_TOMLS} ${L_ROM} ${L_SEEDS} ${L_CAPTURES} ${L_DEPENDS} ${stamps}
            ${CMAKE_SOURCE_DIR}/cyc/cyc_native_bank.inc ${CMAKE_SOURCE_DIR}/cyc/cyc_native_dispatch.inc
    COMMENT "Translating ${NAME}"
    VERBATIM)
  add_library(${NAME} OBJECT ${outputs} ${runtime_sources})
  target_link_libraries(${NAME} PUBLIC nes_spine nes_known_dumps plat_files qhash)
  # Generated code is straight-line and large: labels it never jumps to are
  # expected. Without SLP vectorization: it would join the interval's cycle
  # and fetch counters (two u16) into one 32-bit load and store, which then
  # waits on the 16-bit stores of the other bus helpers (a failed
  # store-to-load forward on nearly every translated opcode fetch).
  set_source_files_properties(${outputs} PROPERTIES COMPILE_OPTIONS
    "-Wno-unused-label;$<$<CXX_COMPILER_ID:GNU>:-fno-tree-slp-vectorize>;$<$<CXX_COMPILER_ID:Clang>:-fno-slp-vectorize>")
endfunction()
