# Writes OUTPUT, the site's fflate.js: the zip writer's browser build
# (UMD, setting globalThis.fflate) from MODULES, the npm packages installed
# from web/package-lock.json, with its licence in front.
file(READ "${MODULES}/fflate/package.json" manifest)
string(JSON version GET "${manifest}" version)
file(READ "${MODULES}/fflate/LICENSE" licence)
file(READ "${MODULES}/fflate/umd/index.js" code)
file(WRITE "${OUTPUT}" "/* fflate ${version} (https://github.com/101arrowz/fflate), bundled from npm:\n${licence}*/\n${code}\n")
