# Writes the service worker: its cache is named after the page's files'
# contents, so each build that changes one of them replaces the cache.
#   cmake -DDIR=<build/web> -DTEMPLATE=<web/sw.js> -DFILES=<cached,...>
#         -DHASHED=<every file,...> -P version.cmake
string(REPLACE "," ";" FILES "${FILES}")
string(REPLACE "," ";" HASHED "${HASHED}")
set(hashes "")
foreach(file IN LISTS HASHED)
  file(SHA256 "${DIR}/${file}" hash)
  string(APPEND hashes "${hash}")
endforeach()
set(names "")
foreach(file IN LISTS FILES)
  list(APPEND names "'${file}'")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 PAGE_VERSION)
list(JOIN names ", " PAGE_FILES)
configure_file("${TEMPLATE}" "${DIR}/sw.js" @ONLY)
