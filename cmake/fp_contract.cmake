# The guard of the rule that keeps output bytes equal on every processor: no fused multiply-add
# and no fast-math anywhere in the build (top-level CMakeLists.txt, add_compile_options).
#
# GCC fuses a*b+c into one instruction with a single rounding wherever the target has one, by
# default: on ARM64 always, on x86 in every file compiled with -mfma or -mavx512f (the latter
# implies FMA). The resampler's sums would then round differently on the two kinds of machine.
# tonecast_fp_contract_guard(), called once after every target is defined:
#   - refuses to configure when a target that compiles lacks -ffp-contract=off or -fno-fast-math,
#     or when any flag of the build (the toolchain's or the build type's, a target's, a source
#     file's) asks for contraction or fast math;
#   - with the tests, adds to every library of the project a probe compiled with the library's
#     own flags, and one more for each set of per-source options it uses (the instruction-set
#     files), and lists them for contraction_test (tests/contraction), which runs each probe on
#     values whose fused and unfused product-sums differ.

set(TONECAST_FP_REQUIRED -ffp-contract=off -fno-fast-math)
# Flags that allow contraction or value-changing rewrites of floating-point expressions.
string(CONCAT TONECAST_FP_FORBIDDEN
    "(^|[^A-Za-z0-9_=-])"
    "(-ffp-contract=(fast|on)|-ffast-math|-Ofast|-funsafe-math-optimizations|-fassociative-math"
    "|-freciprocal-math|-ffp-model=(fast|aggressive))"
    "($|[^A-Za-z0-9_=-])")

# Every target defined in `dir` and the folders below it.
function(tonecast_targets_below dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        tonecast_targets_below("${sub}" below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Adds to the variable named `out` a line when `flags` (a list or a command-line string) holds a
# forbidden flag.
function(tonecast_fp_forbidden where flags out)
    string(REPLACE ";" " " text "${flags}")
    if(text MATCHES "${TONECAST_FP_FORBIDDEN}")
        set(${out} "${${out}}\n  ${where}: ${CMAKE_MATCH_2}" PARENT_SCOPE)
    endif()
endfunction()

function(tonecast_fp_contract_guard)
    tonecast_targets_below("${PROJECT_SOURCE_DIR}" targets)
    set(problems "")

    foreach(lang CXX C)
        foreach(config "" _DEBUG _RELEASE _RELWITHDEBINFO _MINSIZEREL)
            tonecast_fp_forbidden("CMAKE_${lang}_FLAGS${config}" "${CMAKE_${lang}_FLAGS${config}}"
                                  problems)
        endforeach()
    endforeach()

    set(compiled_types STATIC_LIBRARY SHARED_LIBRARY MODULE_LIBRARY OBJECT_LIBRARY EXECUTABLE)
    set(probed_libraries "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(interface ${target} INTERFACE_COMPILE_OPTIONS)
        tonecast_fp_forbidden("${target} (usage requirements)" "${interface}" problems)
        if(NOT type IN_LIST compiled_types)
            continue()
        endif()
        get_target_property(options ${target} COMPILE_OPTIONS)
        foreach(flag IN LISTS TONECAST_FP_REQUIRED)
            if(NOT flag IN_LIST options)
                string(APPEND problems "\n  ${target}: compiled without ${flag}")
            endif()
        endforeach()
        tonecast_fp_forbidden("${target}" "${options}" problems)
        get_target_property(flags ${target} COMPILE_FLAGS)
        tonecast_fp_forbidden("${target}" "${flags}" problems)

        # The sets of options that single sources add (the instruction-set files), warnings and
        # assembler options aside; each becomes one more probe of a library.
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(variants "")
        foreach(source IN LISTS sources)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}")
            get_source_file_property(source_options "${source}" TARGET_DIRECTORY ${target}
                                     COMPILE_OPTIONS)
            get_source_file_property(source_flags "${source}" TARGET_DIRECTORY ${target}
                                     COMPILE_FLAGS)
            tonecast_fp_forbidden("${target}, ${source}" "${source_options} ${source_flags}"
                                  problems)
            if(source_options)
                list(FILTER source_options EXCLUDE REGEX "^-W")
                if(source_options)
                    string(REPLACE ";" " " variant "${source_options}")
                    list(APPEND variants "${variant}")
                endif()
            endif()
        endforeach()
        list(REMOVE_DUPLICATES variants)

        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source_dir}" ours)
        if(type MATCHES "LIBRARY$" AND ours)
            list(APPEND probed_libraries ${target})
            set(variants_of_${target} "${variants}")
        endif()
    endforeach()

    if(problems)
        message(FATAL_ERROR "Floating-point contraction is not ruled out everywhere; output "
                            "bytes would depend on the processor:${problems}")
    endif()

    if(NOT TARGET contraction_test)
        return()  # no tests: the libraries stay without probes
    endif()
    set(probe_dir "${CMAKE_BINARY_DIR}/fp_contract")
    set(list_lines "")
    foreach(library IN LISTS probed_libraries)
        set(variant_options "")
        set(index 0)
        foreach(variant IN ITEMS "" ${variants_of_${library}})
            string(MAKE_C_IDENTIFIER "${library}" probe_name)
            if(index GREATER 0)
                string(APPEND probe_name "_${index}")
            endif()
            set(probe_label "${library}")
            if(variant)
                string(APPEND probe_label " (${variant})")
            endif()
            set(probe_file "${probe_dir}/${probe_name}.cpp")
            configure_file("${PROJECT_SOURCE_DIR}/cmake/fp_contract_probe.cpp.in" "${probe_file}"
                           @ONLY)
            target_sources(${library} PRIVATE "${probe_file}")
            if(variant)
                separate_arguments(variant_list NATIVE_COMMAND "${variant}")
                set_source_files_properties("${probe_file}" TARGET_DIRECTORY ${library}
                                            PROPERTIES COMPILE_OPTIONS "${variant_list}")
            endif()
            string(APPEND list_lines "TONECAST_FP_PROBE(${probe_name}, \"${probe_label}\")\n")
            math(EXPR index "${index} + 1")
        endforeach()
        target_link_libraries(contraction_test PRIVATE ${library})
    endforeach()
    file(CONFIGURE OUTPUT "${probe_dir}/fp_contract_probes.h"
         CONTENT "// Made by cmake/fp_contract.cmake: one line per probe.\n${list_lines}")
    target_include_directories(contraction_test PRIVATE "${probe_dir}")
endfunction()
