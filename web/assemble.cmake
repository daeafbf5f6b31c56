# cmake -DLOADER=... -DSOURCE_DIR=... -DOUTPUT_DIR=... -DVERSION=... -P assemble.cmake
#
# Writes OUTPUT_DIR/eigreport.mjs: emscripten's loader (LOADER, an ES module
# whose only export is its factory as the default) without that export, then
# api.js, which calls the factory and exports the module's API.
#
# Writes OUTPUT_DIR/index.html: SOURCE_DIR/index.html with its style sheet
# and its script written into it. A browser does not load a module script
# from a page opened from the file system, so the page's script carries the
# module's code itself: eigreport.mjs, then plot.mjs without its exports and
# page.mjs without its imports, in one module script.
foreach(var LOADER SOURCE_DIR OUTPUT_DIR VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "assemble.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${LOADER}" loader)
set(default_export "export default createEigreportWasm;")
string(FIND "${loader}" "${default_export}" at REVERSE)
string(LENGTH "${loader}" loader_length)
string(LENGTH "${default_export}" export_length)
math(EXPR export_end "${at} + ${export_length}")
if(at LESS 0 OR NOT export_end EQUAL loader_length)
  message(FATAL_ERROR "assemble.cmake: ${LOADER} does not end with "
    "\"${default_export}\": a different emscripten?")
endif()
string(SUBSTRING "${loader}" 0 ${at} loader)

file(READ "${SOURCE_DIR}/api.js" api)
string(REPLACE "@EIGREPORT_VERSION@" "${VERSION}" api "${api}")

set(module "// eigreport ${VERSION}: the eigreport program and eigensolver in \
WebAssembly, as an ES module.\n// Copyright The eigreport developers. \
BSD-3-Clause licence (LICENSE).\n${loader}\n${api}")
file(WRITE "${OUTPUT_DIR}/eigreport.mjs" "${module}")

# Replaces the one occurrence of `tag` in `html` by `text`, or fails.
function(inline_at tag text)
  string(FIND "${html}" "${tag}" at)
  if(at LESS 0)
    message(FATAL_ERROR "assemble.cmake: index.html lacks ${tag}")
  endif()
  string(REPLACE "${tag}" "${text}" html "${html}")
  set(html "${html}" PARENT_SCOPE)
endfunction()

# What would end or confuse an inline <style> or <script> element.
function(check_inline what text)
  string(TOLOWER "${text}" lower)
  foreach(bad "</script" "</style" "<!--")
    string(FIND "${lower}" "${bad}" at)
    if(at GREATER_EQUAL 0)
      message(FATAL_ERROR "assemble.cmake: ${what} holds ${bad}, which cannot "
        "be written inline into the page")
    endif()
  endforeach()
endfunction()

file(READ "${SOURCE_DIR}/page.css" css)
file(READ "${SOURCE_DIR}/page.mjs" page)
foreach(page_import
    "import { report, version } from \"./eigreport.mjs\";\n"
    "import { complexText, numberOf, plot, plotGeometry, readable } from \"./plot.mjs\";\n")
  string(FIND "${page}" "${page_import}" at)
  if(at LESS 0)
    message(FATAL_ERROR "assemble.cmake: page.mjs must import with the line: "
      "${page_import}")
  endif()
  string(REPLACE "${page_import}" "" page "${page}")
endforeach()
# plot.mjs imports nothing; its exports become plain declarations.
file(READ "${SOURCE_DIR}/plot.mjs" plot)
string(REGEX REPLACE "(^|\n)export " "\\1" plot "${plot}")
check_inline("page.css" "${css}")
check_inline("eigreport.mjs" "${module}")
check_inline("plot.mjs" "${plot}")
check_inline("page.mjs" "${page}")

file(READ "${SOURCE_DIR}/index.html" html)
inline_at("<link rel=\"stylesheet\" href=\"page.css\">" "<style>\n${css}</style>")
# The page's code in a block of its own, so that its names cannot meet the
# module's.
inline_at("<script type=\"module\" src=\"page.mjs\"></script>"
  "<script type=\"module\">\n${module}\n{\n${plot}\n${page}}\n</script>")
file(WRITE "${OUTPUT_DIR}/index.html" "${html}")
