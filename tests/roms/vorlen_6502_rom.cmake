# vorlen_add_6502_rom(NAME <name> SOURCES <file.s>... CONFIG <file.cfg>
#                     [INCLUDES <dir>...] [DEFINES <symbol>...])
#
# Assembles each source with ca65 and links them with ld65 into
# ${CMAKE_BINARY_DIR}/roms/<name>.nes at build time, beside <name>.map,
# <name>.labels (VICE label file: "al 00C18E .main_loop") and <name>.dbg.
# Creates the target rom_<name>, built by default; its properties ROM_FILE
# and ROM_LABELS hold the paths. Each source's own folder is on the include
# path; included files are tracked through ca65's dependency files.
include_guard(GLOBAL)

find_program(VORLEN_CA65 ca65)
find_program(VORLEN_LD65 ld65)
if(NOT VORLEN_CA65 OR NOT VORLEN_LD65)
  message(FATAL_ERROR
    "ca65 and ld65 were not found; they assemble the 6502 test programs. "
    "Install the Debian package cc65 (apt-get install cc65).")
endif()

function(vorlen_add_6502_rom)
  cmake_parse_arguments(PARSE_ARGV 0 ROM "" "NAME;CONFIG" "SOURCES;INCLUDES;DEFINES")
  if(NOT ROM_NAME OR NOT ROM_SOURCES OR NOT ROM_CONFIG)
    message(FATAL_ERROR "vorlen_add_6502_rom needs NAME, SOURCES and CONFIG")
  endif()
  if(ROM_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorlen_add_6502_rom: unknown arguments ${ROM_UNPARSED_ARGUMENTS}")
  endif()

  set(obj_dir "${CMAKE_CURRENT_BINARY_DIR}/${ROM_NAME}.obj")
  set(out_dir "${CMAKE_BINARY_DIR}/roms")
  file(MAKE_DIRECTORY "${obj_dir}" "${out_dir}")

  set(include_flags)
  foreach(dir IN LISTS ROM_INCLUDES)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND include_flags -I "${dir}")
  endforeach()

  set(define_flags)
  foreach(symbol IN LISTS ROM_DEFINES)
    list(APPEND define_flags -D "${symbol}")
  endforeach()

  set(objects)
  foreach(src IN LISTS ROM_SOURCES)
    get_filename_component(src_abs "${src}" ABSOLUTE)
    get_filename_component(src_dir "${src_abs}" DIRECTORY)
    get_filename_component(stem "${src}" NAME_WE)
    set(obj "${obj_dir}/${stem}.o")
    if(obj IN_LIST objects)
      message(FATAL_ERROR "vorlen_add_6502_rom(${ROM_NAME}): two sources named ${stem}")
    endif()
    add_custom_command(
      OUTPUT "${obj}"
      COMMAND "${VORLEN_CA65}" -g -I "${src_dir}" ${include_flags} ${define_flags}
              --create-dep "${obj}.d" -o "${obj}" "${src_abs}"
      DEPENDS "${src_abs}"
      DEPFILE "${obj}.d"
      COMMENT "Assembling ${ROM_NAME}: ${src}"
      VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()

  get_filename_component(cfg_abs "${ROM_CONFIG}" ABSOLUTE)
  set(rom "${out_dir}/${ROM_NAME}.nes")
  set(labels "${out_dir}/${ROM_NAME}.labels")
  add_custom_command(
    OUTPUT "${rom}" "${labels}" "${out_dir}/${ROM_NAME}.map" "${out_dir}/${ROM_NAME}.dbg"
    COMMAND "${VORLEN_LD65}" -C "${cfg_abs}" -o "${rom}"
            -m "${out_dir}/${ROM_NAME}.map" -Ln "${labels}"
            --dbgfile "${out_dir}/${ROM_NAME}.dbg" ${objects}
    DEPENDS ${objects} "${cfg_abs}"
    COMMENT "Linking 6502 program ${ROM_NAME}.nes"
    VERBATIM)
  add_custom_target(rom_${ROM_NAME} ALL DEPENDS "${rom}" "${labels}")
  set_target_properties(rom_${ROM_NAME} PROPERTIES ROM_FILE "${rom}" ROM_LABELS "${labels}")
endfunction()
