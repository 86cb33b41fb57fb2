# Writes the service worker: its cache is named after the project's version
# and the page's files' contents (0.1.0-<16 hex digits>), so each build
# that changes one of them replaces the cache.
#   cmake -DDIR=<build/web/site> -DTEMPLATE=<web/sw.js> -DRELEASE=<version>
#         -DFILES=<cached,...> -DLATER=<cached when first fetched,...>
#         -DHASHED=<every file,...> -P version.cmake
string(REPLACE "," ";" FILES "${FILES}")
string(REPLACE "," ";" LATER "${LATER}")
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
string(SUBSTRING "${version}" 0 16 hash)
set(PAGE_VERSION "${RELEASE}-${hash}")
list(JOIN names ", " PAGE_FILES)
set(names "")
foreach(file IN LISTS LATER)
  list(APPEND names "'${file}'")
endforeach()
list(JOIN names ", " PAGE_LATER)
configure_file("${TEMPLATE}" "${DIR}/sw.js" @ONLY)
