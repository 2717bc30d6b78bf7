# Checks that the files compiled for other instruction sets stay leaves: an inline function
# compiled there could be chosen by the linker for every caller and run on a processor without
# those instructions. Run by ctest (build.KernelFilesAreLeaves):
#   cmake -DSOURCE_DIR=<project> -P cmake/check_kernel_includes.cmake
#
# - An instruction-set file (*_avx2.cpp, *_avx512.cpp; *_wasm_simd.cpp, the browser's, alike)
#   includes only <immintrin.h> (<wasm_simd128.h>), <cstdint> and kernel headers (*_kernel.h,
#   *_kernel_*.h).
# - A kernel header includes only <cassert> (whose assert calls the C library's own function),
#   <cstddef>, <cstdint>, <immintrin.h> (whose inline functions are the compiler's own
#   intrinsics), other kernel headers and the declaration-only headers listed below.
# - A declaration-only header defines no inline function: "inline" appears in it only as
#   "inline constexpr" data, and it holds no template.
# resample_kernel_blocks.h, which does hold templates, holds them in an unnamed namespace: each
# file that includes it gets a copy of its own.
set(declaration_only
    codec/ima_adpcm.h
    codec/ima_adpcm_tables.h
    resample/sine.h
    resample/sine_constants.h)

set(failures "")
function(includes_of file out)
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE isa_files RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/resample/*_avx2.cpp" "${SOURCE_DIR}/resample/*_avx512.cpp"
     "${SOURCE_DIR}/resample/*_wasm_simd.cpp"
     "${SOURCE_DIR}/codec/*_avx2.cpp" "${SOURCE_DIR}/codec/*_avx512.cpp")
file(GLOB_RECURSE kernel_headers RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/resample/*_kernel.h" "${SOURCE_DIR}/resample/*_kernel_*.h"
     "${SOURCE_DIR}/codec/*_kernel.h" "${SOURCE_DIR}/codec/*_kernel_*.h"
     "${SOURCE_DIR}/cpu/*_kernel.h")
if(NOT isa_files OR NOT kernel_headers)
    message(FATAL_ERROR "no instruction-set files or kernel headers found under ${SOURCE_DIR}")
endif()

set(kernel_include "\"[a-z_/]+_kernel(_[a-z]+)?\\.h\"")
foreach(file IN LISTS isa_files)
    includes_of(${file} lines)
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "<(immintrin|wasm_simd128|cstdint)(\\.h)?>"
           AND NOT line MATCHES "${kernel_include}")
            string(APPEND failures "${file}: ${line}\n")
        endif()
    endforeach()
endforeach()

foreach(file IN LISTS kernel_headers)
    includes_of(${file} lines)
    foreach(line IN LISTS lines)
        if(line MATCHES "<(cassert|cstddef|cstdint|immintrin\\.h)>" OR line MATCHES "${kernel_include}")
            continue()
        endif()
        set(allowed FALSE)
        foreach(header IN LISTS declaration_only)
            if(line MATCHES "\"${header}\"")
                set(allowed TRUE)
            endif()
        endforeach()
        if(NOT allowed)
            string(APPEND failures "${file}: ${line}\n")
        endif()
    endforeach()
endforeach()

foreach(file IN LISTS declaration_only)
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "(^|[^a-z_])(inline|template)([^a-z_]|$)")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*//" OR line MATCHES "inline constexpr")
            continue()
        endif()
        string(APPEND failures "${file}: ${line}\n")
    endforeach()
    includes_of(${file} lines)
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "<(cstddef|cstdint)>")
            string(APPEND failures "${file}: ${line}\n")
        endif()
    endforeach()
endforeach()

if(failures)
    message(FATAL_ERROR "Instruction-set files must stay leaves; these lines break it:\n${failures}")
endif()
list(LENGTH isa_files n)
message(STATUS "${n} instruction-set files include only kernel headers")
