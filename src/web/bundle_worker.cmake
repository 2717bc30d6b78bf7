# cmake -DMODULE=tonecast_web.js -DWORKER=worker.js -DOUTPUT=worker-script.js -P bundle_worker.cmake
#
# Writes OUTPUT: a script that defines the function tonecastWorkerScript, whose body is MODULE
# (emscripten's output, the wasm inside it) followed by WORKER. The page loads it with a <script>
# tag, which works from the disk too, and starts the worker from the function's own text.
file(READ "${MODULE}" module)
file(READ "${WORKER}" worker)
file(WRITE "${OUTPUT}" "// Built from src/web; the wasm inside is tonecast's and klnginfo's C++.\n"
    "function tonecastWorkerScript() {\n${module}\n${worker}\n}\n")
