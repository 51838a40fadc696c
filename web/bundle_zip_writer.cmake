# Writes OUTPUT, the site's fflate.js: the zip writer's browser build
# (UMD, setting the worker's fflate) from MODULES, the npm packages
# installed from web/package-lock.json, with its licence in front, and
# the zip worker's script (ZIPPER) after it, both the body of one function,
# tgahexZipWorker, which the page starts as a Web Worker from a Blob URL of
# its text, as it starts the converter's.
file(READ "${MODULES}/fflate/package.json" manifest)
string(JSON version GET "${manifest}" version)
file(READ "${MODULES}/fflate/LICENSE" licence)
file(READ "${MODULES}/fflate/umd/index.js" code)
file(READ "${ZIPPER}" zipper)
file(WRITE "${OUTPUT}" "/* fflate ${version} (https://github.com/101arrowz/fflate), bundled from npm:\n${licence}*/\n"
  "// The zip writer with the workbench's zip worker: the page runs this function's text in a Web Worker.\n"
  "function tgahexZipWorker() {\n${code}\n${zipper}\n}\n")
