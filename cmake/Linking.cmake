# How the programs link LAPACK and the C++ and Fortran run-time libraries.
#
# A fitting program that only reads its problem file spent about two thirds of
# its CPU time in the dynamic loader, resolving and relocating LAPACK, BLAS,
# the Fortran run time and libstdc++. Where Debian ships their archives
# (liblapack-dev, libblas-dev, liblapacke-dev, gcc's libgfortran and
# libquadmath), they are linked statically; glibc stays shared, which also
# resolves the Fortran run time's weak references to the thread functions.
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
    message(STATUS "LAPACK, BLAS and the Fortran run time: static")
  else()
    message(STATUS "LAPACK, BLAS and the Fortran run time: shared (archives not found)")
  endif()
endif()

# The console programs also take libstdc++ and libgcc from their archives
# (not the window programs, whose Qt libraries share libstdc++, and not the
# sanitizer builds, whose run times replace the allocator).
function(tarvona_console_program_linking)
  if(TARVONA_STATIC_LAPACK AND NOT TARVONA_SANITIZE AND NOT TARVONA_FUZZ)
    foreach(program ${ARGN})
      if(TARGET ${program})
        target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
      endif()
    endforeach()
  endif()
endfunction()
