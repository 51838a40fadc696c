# Writes OUTPUT: the module (MODULE), the pure functions (PURE) and the
# worker's script (WORKER) as the body of one function, tgahexWorker, which
# the page starts as a Web Worker from a Blob URL of its text. A page opened
# from file:// may start a worker from nothing else, and defining the
# function runs none of it on the page.
set(body "// tgahex's converter, compiled to WebAssembly, with the workbench's worker:\n")
string(APPEND body "// the page runs this function's text in a Web Worker.\n")
string(APPEND body "function tgahexWorker() {\n")
foreach(part MODULE PURE WORKER)
  file(READ "${${part}}" text)
  string(APPEND body "${text}\n")
endforeach()
string(APPEND body "}\n")
file(WRITE "${OUTPUT}" "${body}")
