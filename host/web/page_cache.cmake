# Writes the page's service worker (sw.js) from sw.js.in: the list of the page's files, and a
# cache name made of the version and a digest of every file's bytes.
#   cmake -DPAGE_DIR=... -DTEMPLATE=... -DVERSION=... -DFILES="a;b;..." -P page_cache.cmake
set(digests "")
set(quoted "")
foreach(name ${FILES})
  file(SHA256 ${PAGE_DIR}/${name} digest)
  string(APPEND digests "${name} ${digest}\n")
  if(quoted)
    string(APPEND quoted ", ")
  endif()
  string(APPEND quoted "'${name}'")
endforeach()
string(SHA256 all "${digests}")
string(SUBSTRING ${all} 0 16 all)
set(QEX_PAGE_CACHE_NAME "${VERSION}-${all}")
set(QEX_PAGE_CACHE_FILES "${quoted}")
configure_file(${TEMPLATE} ${PAGE_DIR}/sw.js.part @ONLY)
file(RENAME ${PAGE_DIR}/sw.js.part ${PAGE_DIR}/sw.js)
