# The Debian package's own documents, which a plain `cmake --install` leaves out because they are
# Debian's conventions: /usr/share/doc/tonecast/copyright in the machine-readable copyright
# format (made from LICENSE), /usr/share/doc/tonecast/changelog.gz in Debian's changelog format
# (made from NEWS), and lintian's override for the programs that are linked statically on
# purpose. They are made in the build folder at configure time, and CPack's staging install
# copies them into the package (CPACK_INSTALL_SCRIPTS). The manual pages' compressed form, which
# `cmake --install` installs too, is made here as well.
#
# Every compressed file is made with `gzip -9n`: no name and no time in the header, so the
# package's bytes depend on the sources alone.

find_program(TONECAST_GZIP gzip)

# Replaces `file` by `file`.gz.
function(tonecast_gzip file)
    execute_process(COMMAND "${TONECAST_GZIP}" -9nf "${file}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "tonecast: gzip -9n ${file} failed")
    endif()
endfunction()

# NEWS in Debian's changelog format. A release starts with "tonecast VERSION (Day, DD Mon YYYY)";
# its item lines are kept as they stand; the lines before the first release are NEWS's own
# preamble. The newest release must be the project's version, so that a release cannot ship
# a changelog that does not name it.
function(tonecast_debian_changelog news maintainer out)
    file(READ "${news}" text)
    # A semicolon would split a line as a CMake list: it stands as a control character until the
    # lines are written.
    string(ASCII 1 semicolon)
    string(REPLACE ";" "${semicolon}" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(result "")
    set(date "")
    set(newest "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^tonecast ([0-9][0-9.]*) \\(([A-Z][a-z][a-z], [0-9][0-9]? [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9])\\)$")
            if(date)
                string(APPEND result "\n -- ${maintainer}  ${date} 00:00:00 +0000\n\n")
            endif()
            if(NOT newest)
                set(newest "${CMAKE_MATCH_1}")
            endif()
            set(date "${CMAKE_MATCH_2}")
            string(APPEND result "tonecast (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
        elseif(date AND NOT line STREQUAL "")
            string(APPEND result "${line}\n")
        endif()
    endforeach()
    if(NOT date)
        message(FATAL_ERROR "tonecast: ${news} names no release")
    endif()
    if(NOT newest STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR
            "tonecast: the newest release in ${news} is ${newest}, but the project is ${PROJECT_VERSION}")
    endif()
    string(APPEND result "\n -- ${maintainer}  ${date} 00:00:00 +0000\n")
    string(REPLACE "${semicolon}" ";" result "${result}")
    file(WRITE "${out}" "${result}")
endfunction()

# LICENSE in the machine-readable copyright format: its holder line and its text, each line of
# the text indented by one space and each empty line written as " .".
function(tonecast_debian_copyright license out)
    file(READ "${license}" text)
    if(NOT text MATCHES "Copyright \\(c\\) ([^\n]+)\n")
        message(FATAL_ERROR "tonecast: no copyright line in ${license}")
    endif()
    set(holder "${CMAKE_MATCH_1}")
    string(FIND "${text}" "Permission is hereby granted" start)
    if(start LESS 0)
        message(FATAL_ERROR "tonecast: ${license} is not the MIT licence")
    endif()
    string(SUBSTRING "${text}" ${start} -1 grant)
    string(STRIP "${grant}" grant)
    string(REGEX REPLACE "\n\n" "\n.\n" grant "${grant}")
    string(REGEX REPLACE "\n" "\n " grant "${grant}")
    file(WRITE "${out}"
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: tonecast\n"
        "\n"
        "Files: *\n"
        "Copyright: ${holder}\n"
        "License: Expat\n"
        "\n"
        "License: Expat\n"
        " ${grant}\n")
endfunction()

# Makes the package's documents under `dir` and the script that CPack runs to stage them.
function(tonecast_debian_documents dir maintainer)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${PROJECT_SOURCE_DIR}/NEWS" "${PROJECT_SOURCE_DIR}/LICENSE")
    file(MAKE_DIRECTORY "${dir}")
    tonecast_debian_copyright("${PROJECT_SOURCE_DIR}/LICENSE" "${dir}/copyright")
    tonecast_debian_changelog("${PROJECT_SOURCE_DIR}/NEWS" "${maintainer}" "${dir}/changelog")
    if(TONECAST_GZIP)
        tonecast_gzip("${dir}/changelog")
    endif()
    configure_file("${PROJECT_SOURCE_DIR}/packaging/tonecast.lintian-overrides"
                   "${dir}/tonecast" COPYONLY)
    # CPack runs this in its staging install, whose prefix is the package's /usr
    # (CMAKE_INSTALL_PREFIX there is still the build's own); file(INSTALL) adds the staging
    # folder, DESTDIR, itself.
    file(WRITE "${dir}/stage.cmake"
        "set(usr \"\${CPACK_PACKAGING_INSTALL_PREFIX}\")\n"
        "if(NOT EXISTS \"${dir}/changelog.gz\")\n"
        "    message(FATAL_ERROR \"the package's changelog needs gzip, which was not found\")\n"
        "endif()\n"
        "file(INSTALL \"${dir}/copyright\" \"${dir}/changelog.gz\"\n"
        "     DESTINATION \"\${usr}/${CMAKE_INSTALL_DOCDIR}\"\n"
        "     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)\n"
        "file(INSTALL \"${dir}/tonecast\"\n"
        "     DESTINATION \"\${usr}/share/lintian/overrides\"\n"
        "     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)\n")
    set(CPACK_INSTALL_SCRIPTS "${dir}/stage.cmake" PARENT_SCOPE)
endfunction()

# The manual pages as the system keeps them, compressed; installed compressed where gzip is
# found (always on Debian), else as they are. They are compressed at configure time, and a change
# to a page configures again, so that an install finds them after any build, also one of a
# single target such as the quick start's `example`.
function(tonecast_manual_pages)
    set(pages "")
    foreach(name IN LISTS ARGN)
        set(page "${PROJECT_SOURCE_DIR}/docs/${name}")
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     "${page}")
        if(TONECAST_GZIP)
            configure_file("${page}" "${CMAKE_BINARY_DIR}/man/${name}" COPYONLY)
            tonecast_gzip("${CMAKE_BINARY_DIR}/man/${name}")
            list(APPEND pages "${CMAKE_BINARY_DIR}/man/${name}.gz")
        else()
            list(APPEND pages "${page}")
        endif()
    endforeach()
    install(FILES ${pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()
