# The page for those who cannot build it: tonecast-web-VERSION.zip in the build folder, the
# built page (${CMAKE_BINARY_DIR}/web, src/web/CMakeLists.txt) in one folder of that name.
# Unpacked anywhere, its index.html opens from the disk as it is. Made by the target web_zip
# (cmake/web_zip.py; Python comes with Debian's emscripten), which the preset web builds after
# the page (cmake --workflow --preset web).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(web_zip ALL
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/web_zip.py ${CMAKE_BINARY_DIR}/web
            tonecast-web-${PROJECT_VERSION}
            ${CMAKE_BINARY_DIR}/tonecast-web-${PROJECT_VERSION}.zip
    COMMENT "Packing the page into tonecast-web-${PROJECT_VERSION}.zip"
    VERBATIM)
add_dependencies(web_zip web_page)
