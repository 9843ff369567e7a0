# How the programs link LAPACK and the C++ and Fortran run-time libraries.
#
# A fitting program that only reads its problem file spent about two thirds of
# its CPU time in the dynamic loader, resolving and relocating LAPACK, BLAS,
# the Fortran run time and libstdc++. Where Debian ships their archives
# (liblapack-dev, libblas-dev, liblapacke-dev, gcc's libgfortran and
# libquadmath), they are linked statically. The console programs are then
# linked fully statically (glibc too): loading and relocating libc and libm
# and faulting in their pages cost a fifth of a whole run of a small fit.
# TARVONA_LAPACK_LIBRARIES is what the runtime library links.

set(TARVONA_LAPACK_LIBRARIES lapacke ${LAPACK_LIBRARIES})

option(TARVONA_STATIC_LAPACK "Link LAPACK, BLAS and the Fortran run time statically where their archives exist" ON)
if(TARVONA_STATIC_LAPACK)
  find_library(TARVONA_LAPACKE_ARCHIVE NAMES liblapacke.a)
  find_library(TARVONA_LAPACK_ARCHIVE NAMES liblapack.a)
  find_library(TARVONA_BLAS_ARCHIVE NAMES libblas.a)
  set(runtime_archives)
  foreach(archive libgfortran.a libquadmath.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
      list(APPEND runtime_archives "${path}")
    endif()
  endforeach()
  list(LENGTH runtime_archives found)
  if(TARVONA_LAPACKE_ARCHIVE AND TARVONA_LAPACK_ARCHIVE AND TARVONA_BLAS_ARCHIVE AND found EQUAL 2)
    set(TARVONA_LAPACK_LIBRARIES ${TARVONA_LAPACKE_ARCHIVE} ${TARVONA_LAPACK_ARCHIVE} ${TARVONA_BLAS_ARCHIVE}
        ${runtime_archives} m)
    set(TARVONA_STATIC_ARCHIVES ON)
    message(STATUS "LAPACK, BLAS and the Fortran run time: static")
  else()
    message(STATUS "LAPACK, BLAS and the Fortran run time: shared (archives not found)")
  endif()
endif()

# The Fortran run time refers to the thread functions only weakly, and a
# static link resolves no weak reference by itself: its exit handler would
# then call pthread_mutex_destroy through a null pointer. These references
# pull the functions in from the C library's archive.
set(TARVONA_THREAD_FUNCTIONS pthread_cond_broadcast pthread_cond_destroy pthread_cond_init pthread_cond_wait
    pthread_create pthread_getspecific pthread_join pthread_key_create pthread_key_delete pthread_mutex_destroy
    pthread_mutex_init pthread_mutex_lock pthread_mutex_trylock pthread_mutex_unlock pthread_self
    pthread_setspecific)
set(TARVONA_FULLY_STATIC_OPTIONS -static)
foreach(symbol ${TARVONA_THREAD_FUNCTIONS})
  list(APPEND TARVONA_FULLY_STATIC_OPTIONS "-Wl,-u,${symbol}")
endforeach()
if(TARVONA_STATIC_ARCHIVES AND NOT TARVONA_SANITIZE AND NOT TARVONA_FUZZ)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${TARVONA_FULLY_STATIC_OPTIONS})
  check_cxx_source_compiles("int main() { return 0; }" TARVONA_CAN_LINK_STATIC)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

# The console programs take everything from archives where the C library's
# own (libc6-dev) are there; otherwise at least libstdc++ and libgcc. Not the
# window programs, whose Qt libraries share libstdc++, and not the sanitizer
# builds, whose run times replace the allocator.
function(tarvona_console_program_linking)
  if(TARVONA_STATIC_LAPACK AND NOT TARVONA_SANITIZE AND NOT TARVONA_FUZZ)
    foreach(program ${ARGN})
      if(NOT TARGET ${program})
        continue()
      endif()
      if(TARVONA_CAN_LINK_STATIC)
        target_link_options(${program} PRIVATE ${TARVONA_FULLY_STATIC_OPTIONS})
        target_link_options(${program} PRIVATE LINKER:--gc-sections)
        if(TARVONA_LARGE_DATA_APART)
          target_link_options(${program} PRIVATE ${TARVONA_SMALL_DATA_BOUNDS})
        endif()
        if(TARVONA_HOT_FUNCTIONS_FIRST)
          target_link_options(${program} PRIVATE ${TARVONA_HOT_FUNCTIONS_OPTIONS})
          set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS
                       ${CMAKE_SOURCE_DIR}/cmake/console_hot_functions.txt)
          # The list comes from a run of RISTAL: after each of its links the
          # build says how many of the names it no longer finds (nothing when
          # it finds them all).
          if(program STREQUAL "RISTAL")
            set(stamp ${CMAKE_BINARY_DIR}/hot_functions_checked)
            add_custom_command(OUTPUT ${stamp}
              COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DPROGRAM=$<TARGET_FILE:${program}>
                      -DLIST=${CMAKE_SOURCE_DIR}/cmake/console_hot_functions.txt -DQUIET=ON
                      -P ${CMAKE_SOURCE_DIR}/cmake/HotFunctionsCheck.cmake
              COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
              DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/console_hot_functions.txt
                      ${CMAKE_SOURCE_DIR}/cmake/HotFunctionsCheck.cmake
              VERBATIM)
            add_custom_target(hot_functions_check ALL DEPENDS ${stamp})
          endif()
        endif()
      else()
        target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
      endif()
    endforeach()
  endif()
endfunction()

# Small static data apart from large. A page of static storage costs a page
# fault when it is first touched (on the development machine's hypervisor
# about 12 us, some fifteen times what bringing it in with others costs), and
# the large tables of the programs, sized for the largest problems, lie
# among the small records, so that a small run touches some fifty scattered
# pages of them. Compiled with the medium code model, objects above 64 KB go
# to sections of their own behind the small ones (.lbss, .ldata); the fully
# static programs learn the bounds of the small data from the link and bring
# it in with one system call at start-up (runtime/process.cpp). x86-64 with
# GCC or Clang only; elsewhere nothing changes.
set(TARVONA_LARGE_DATA_APART OFF)
if(TARVONA_CAN_LINK_STATIC AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(TARVONA_LARGE_DATA_APART ON)
  set(TARVONA_SMALL_DATA_BOUNDS "LINKER:--defsym=__tarvona_small_data_start=ADDR(.data)"
      "LINKER:--defsym=__tarvona_large_data_start=ADDR(.bss)+SIZEOF(.bss)")
endif()

# The code a run executes, first and together. Under the development
# machine's hypervisor the first touch of every page costs microseconds, also
# for program text already mapped, and a small run's code was spread over
# some 220 pages of the 2.6 MB of text (start-up of the C and C++ run times,
# reading, compiling, fitting, writing). LLVM's linker places the project's
# functions and small static data named in cmake/console_hot_functions.txt
# (written by bench/hot_functions.sh from a run of the bundled ODE example)
# ahead of the rest. Names it does not find are skipped without a warning
# (VELMOR lacks RISTAL's own functions); cmake/HotFunctionsCheck.cmake counts
# those RISTAL lacks after its link, and a test fails when more than a tenth
# are gone. Without lld (Debian package lld), or configured with
# -DTARVONA_CAN_LINK_WITH_LLD=OFF, the programs link as before.
set(TARVONA_HOT_FUNCTIONS_FIRST OFF)
if(TARVONA_CAN_LINK_STATIC AND NOT TARVONA_SANITIZE AND NOT TARVONA_FUZZ)
  set(TARVONA_HOT_FUNCTIONS_OPTIONS -fuse-ld=lld
      "LINKER:--symbol-ordering-file=${CMAKE_SOURCE_DIR}/cmake/console_hot_functions.txt"
      "LINKER:--no-warn-symbol-ordering")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${TARVONA_FULLY_STATIC_OPTIONS} ${TARVONA_HOT_FUNCTIONS_OPTIONS})
  check_cxx_source_compiles("int main() { return 0; }" TARVONA_CAN_LINK_WITH_LLD)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(TARVONA_CAN_LINK_WITH_LLD)
    set(TARVONA_HOT_FUNCTIONS_FIRST ON)
  endif()
endif()

# The libraries of the console programs and the programs themselves: the
# code model above, and a section for every function and object, so that the
# fully static programs, linked with --gc-sections, leave out what they never
# call (a tenth of their text): the code a run executes lies closer together
# and takes fewer pages.
function(tarvona_console_libraries)
  if(NOT TARVONA_CAN_LINK_STATIC OR TARVONA_SANITIZE OR TARVONA_FUZZ)
    return()
  endif()
  foreach(target ${ARGN})
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
      if(TARVONA_LARGE_DATA_APART)
        target_compile_options(${target} PRIVATE -mcmodel=medium)
      endif()
    endif()
  endforeach()
endfunction()
