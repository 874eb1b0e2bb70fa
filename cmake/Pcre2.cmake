# PCRE2's 16-bit library with Unicode and its JIT, built statically from Debian's source package, which
# scripts/setup fetches into third_party/. Its generic headers and character tables are used as shipped.
set(MQ_PCRE2_SOURCE_DIR "${CMAKE_SOURCE_DIR}/third_party/pcre2-10.42" CACHE PATH "PCRE2 10.42 sources")
if(NOT EXISTS "${MQ_PCRE2_SOURCE_DIR}/src/pcre2.h.generic")
  message(FATAL_ERROR "No PCRE2 sources in ${MQ_PCRE2_SOURCE_DIR}: run scripts/setup")
endif()

set(pcre2_src "${MQ_PCRE2_SOURCE_DIR}/src")
set(pcre2_gen "${CMAKE_BINARY_DIR}/pcre2")
configure_file("${pcre2_src}/pcre2.h.generic" "${pcre2_gen}/pcre2.h" COPYONLY)
configure_file("${pcre2_src}/config.h.generic" "${pcre2_gen}/config.h" COPYONLY)
configure_file("${pcre2_src}/pcre2_chartables.c.dist" "${pcre2_gen}/pcre2_chartables.c" COPYONLY)

set(pcre2_sources "${pcre2_gen}/pcre2_chartables.c")
# pcre2_jit_compile.c includes the JIT's matcher and sljit itself, pcre2_tables.c the Unicode property tables.
foreach(name auto_possess compile config context convert dfa_match error extuni find_bracket jit_compile
             maketables match match_data newline ord2utf pattern_info script_run serialize string_utils
             study substitute substring tables ucd valid_utf xclass)
  list(APPEND pcre2_sources "${pcre2_src}/pcre2_${name}.c")
endforeach()

add_library(pcre2-16 STATIC ${pcre2_sources})
target_include_directories(pcre2-16 PRIVATE "${pcre2_gen}" "${pcre2_src}")
target_include_directories(pcre2-16 SYSTEM INTERFACE "${pcre2_gen}")
target_compile_definitions(pcre2-16 PRIVATE HAVE_CONFIG_H SUPPORT_PCRE2_16=1 SUPPORT_UNICODE=1 SUPPORT_JIT=1
                           HAVE_STDINT_H=1 HAVE_INTTYPES_H=1 HAVE_MEMMOVE=1 HAVE_STRERROR=1 HAVE_WINDOWS_H=1)
target_compile_definitions(pcre2-16 PUBLIC PCRE2_STATIC PCRE2_CODE_UNIT_WIDTH=16)
# Its code is not ours to keep warning-free.
target_compile_options(pcre2-16 PRIVATE -w)
