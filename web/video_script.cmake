# Writes plasmascape-video.js, the page's video encoder: mediabunny's
# CommonJS bundle as npm serves it, wrapped so that it sets psMediabunny
# (in the page and in its worker alike), then our minified part in a scope
# of its own (the page has the video kinds' names too).
#   cmake -DMEDIABUNNY=<mediabunny.min.cjs> -DOURS=<minified video.js> -DOUT=<file> -P video_script.cmake
file(READ "${MEDIABUNNY}" library)
file(READ "${OURS}" ours)
file(WRITE "${OUT}" "(function(){var module={exports:{}},exports=module.exports;\n${library}\nself.psMediabunny=module.exports;})();\n(function(){\n${ours}\n})();\n")
