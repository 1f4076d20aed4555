# cmark-gfm from the pinned release unpacked by scripts/setup, built as two static libraries
# (core and extensions) with the headers its own build would generate, and the release's own
# command-line program (target cmark_gfm_program, on request only), which the benchmarks compare
# against: the very version the renderer links, never another one.
set(QUILLORA_CMARK_GFM_VERSION 0.29.0.gfm.13)
set(QUILLORA_CMARK_GFM_DIR "${CMAKE_SOURCE_DIR}/.deps/cmark-gfm-${QUILLORA_CMARK_GFM_VERSION}"
    CACHE PATH "cmark-gfm source tree (scripts/setup fetches it)")
if(NOT EXISTS "${QUILLORA_CMARK_GFM_DIR}/src/blocks.c")
  message(FATAL_ERROR "cmark-gfm ${QUILLORA_CMARK_GFM_VERSION} not found in ${QUILLORA_CMARK_GFM_DIR}; run scripts/setup")
endif()

# A function, so that the names its configure step needs (PROJECT_VERSION_*, HAVE_*) stay local.
function(quillora_add_cmark_gfm)
  set(_cm "${QUILLORA_CMARK_GFM_DIR}")
  set(_cm_gen "${CMAKE_BINARY_DIR}/generated/cmark-gfm")
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.gfm\\.([0-9]+)$" _ "${QUILLORA_CMARK_GFM_VERSION}")
  set(PROJECT_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(PROJECT_VERSION_MINOR ${CMAKE_MATCH_2})
  set(PROJECT_VERSION_PATCH ${CMAKE_MATCH_3})
  set(PROJECT_VERSION_GFM ${CMAKE_MATCH_4})
  set(HAVE_STDBOOL_H 1)
  set(HAVE___BUILTIN_EXPECT 1)
  set(HAVE___ATTRIBUTE__ 1)
  configure_file("${_cm}/src/config.h.in" "${_cm_gen}/config.h")
  configure_file("${_cm}/src/cmark-gfm_version.h.in" "${_cm_gen}/cmark-gfm_version.h")
  # Static libraries: the export macros are empty.
  file(WRITE "${_cm_gen}/cmark-gfm_export.h.in"
    "#ifndef CMARK_GFM_EXPORT_H\n#define CMARK_GFM_EXPORT_H\n#define CMARK_GFM_EXPORT\n#define CMARK_GFM_NO_EXPORT\n"
    "#define CMARK_GFM_DEPRECATED __attribute__((deprecated))\n#endif\n")
  file(WRITE "${_cm_gen}/cmark-gfm-extensions_export.h.in"
    "#ifndef CMARK_GFM_EXTENSIONS_EXPORT_H\n#define CMARK_GFM_EXTENSIONS_EXPORT_H\n#define CMARK_GFM_EXTENSIONS_EXPORT\n"
    "#define CMARK_GFM_EXTENSIONS_NO_EXPORT\n#endif\n")
  configure_file("${_cm_gen}/cmark-gfm_export.h.in" "${_cm_gen}/cmark-gfm_export.h" COPYONLY)
  configure_file("${_cm_gen}/cmark-gfm-extensions_export.h.in" "${_cm_gen}/cmark-gfm-extensions_export.h" COPYONLY)

  set(_cm_core_sources cmark node iterator blocks inlines scanners utf8 buffer references footnotes map
      render man xml html commonmark plaintext latex houdini_href_e houdini_html_e houdini_html_u
      cmark_ctype arena linked_list syntax_extension registry plugin)
  list(TRANSFORM _cm_core_sources PREPEND "${_cm}/src/")
  list(TRANSFORM _cm_core_sources APPEND ".c")
  set(_cm_ext_sources core-extensions table strikethrough autolink tagfilter ext_scanners tasklist)
  list(TRANSFORM _cm_ext_sources PREPEND "${_cm}/extensions/")
  list(TRANSFORM _cm_ext_sources APPEND ".c")

  add_library(cmark_gfm STATIC ${_cm_core_sources} ${_cm_ext_sources})
  # The autolink extension reads the byte before a scheme it matched as
  # data[-((ptrdiff_t)rewind) - len - 1], whose size_t offset wraps around before it is added: the
  # byte is inside the text (the bounds are checked just before), but the pointer-overflow check
  # stops at the addition.
  if(QUILLORA_SANITIZE)
    set_source_files_properties("${_cm}/extensions/autolink.c" PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
  endif()
  # The library's own sources and private headers (the table guard reads the extension record);
  # as system includes, so that our warnings stay ours.
  target_include_directories(cmark_gfm SYSTEM PUBLIC "${_cm}/src" "${_cm}/extensions" "${_cm_gen}")
  target_compile_definitions(cmark_gfm PUBLIC CMARK_GFM_STATIC_DEFINE CMARK_GFM_EXTENSIONS_STATIC_DEFINE)
  set_target_properties(cmark_gfm PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)

  add_executable(cmark_gfm_program EXCLUDE_FROM_ALL "${_cm}/src/main.c")
  target_link_libraries(cmark_gfm_program PRIVATE cmark_gfm)
  set_target_properties(cmark_gfm_program PROPERTIES C_STANDARD 99 OUTPUT_NAME cmark-gfm
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
quillora_add_cmark_gfm()
