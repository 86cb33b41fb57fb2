// What takes the space in a .wasm built with --profiling-funcs (function
// names kept): bytes of code by group of functions (the namespace or the
// library they come from), the data segments, and the biggest functions.
//   node bench/wasm_size.mjs FILE.wasm [TOP]
import fs from 'node:fs';
import zlib from 'node:zlib';

const [file, topArg = '25'] = process.argv.slice(2);
if (!file) {
  console.error('plasmascape: name the .wasm to measure: node bench/wasm_size.mjs FILE.wasm [TOP]');
  process.exit(2);
}
const bytes = fs.readFileSync(file);
let pos = 8;
const leb = () => {
  let result = 0, shift = 0, b;
  do { b = bytes[pos++]; result += (b & 0x7f) * 2 ** shift; shift += 7; } while (b & 0x80);
  return result;
};
const sections = [];
let imports = 0;
const bodies = [];
const names = new Map();
let dataBytes = 0;
let data = Buffer.alloc(0);
while (pos < bytes.length) {
  const id = bytes[pos++];
  const size = leb();
  const start = pos;
  const end = pos + size;
  let label = String(id);
  if (id === 0) {
    const n = leb();
    label = bytes.toString('utf8', pos, pos + n);
    pos += n;
    if (label === 'name') {
      while (pos < end) {
        const sub = bytes[pos++];
        const subSize = leb();
        const subEnd = pos + subSize;
        if (sub === 1) {
          const count = leb();
          for (let i = 0; i < count; ++i) {
            const index = leb();
            const len = leb();
            names.set(index, bytes.toString('utf8', pos, pos + len));
            pos += len;
          }
        }
        pos = subEnd;
      }
    }
  } else if (id === 2) {
    const count = leb();
    for (let i = 0; i < count; ++i) {
      for (let k = 0; k < 2; ++k) { const n = leb(); pos += n; }
      const kind = bytes[pos++];
      if (kind === 0) { leb(); imports++; } else if (kind === 1) { pos++; leb(); const f = bytes[pos - 1]; leb(); if (f & 1) leb(); } else if (kind === 2) { const f = leb(); leb(); if (f & 1) leb(); } else { pos += 2; }
    }
  } else if (id === 10) {
    const count = leb();
    for (let i = 0; i < count; ++i) {
      const s = leb();
      bodies.push({ index: imports + i, size: s, start: pos });
      pos += s;
    }
  } else if (id === 11) {
    dataBytes = size;
    data = bytes.subarray(pos, end);
  }
  sections.push({ id, label, size, start });
  pos = end;
}

// The name section holds demangled C++ names: grouped by the first
// namespace, libc++'s by what it is part of; the rest is C (libc, malloc,
// printf) and emscripten's glue.
const kStreams = /basic_(o|i|io)?stream|basic_ios|ios_base|streambuf|stringbuf|locale|ctype|num_put|num_get|codecvt|money|time_put|time_get|messages|numpunct|collate|__stdoutbuf|__stdinbuf|filebuf|fstream|stringstream|__iostream_category|cout|cerr|cin|wcout/;
const group = (name) => {
  if (!name) return '(unnamed)';
  if (/^(invoke_|dynCall|legalstub|legalfunc|byn\$|asyncify)/.test(name)) return 'glue: ' + name.split(/[_$]/)[0];
  if (/^(__cxa|__cxxabi|_Unwind|__gxx|__cxx|std::terminate|std::__terminate)/.test(name) || /__cxxabiv1/.test(name)) return 'C++ ABI, exceptions';
  const ns = /^(?:(?:const |virtual thunk to |non-virtual thunk to |vtable for |typeinfo for |guard variable for )?)([A-Za-z_][A-Za-z0-9_]*)::(__2::)?(?:__fs::filesystem|([A-Za-z_]+))?/.exec(name);
  if (ns) {
    if (ns[1] === 'std') {
      if (/__fs::filesystem/.test(name)) return 'libc++ filesystem';
      if (kStreams.test(name)) return 'libc++ streams, locales';
      if (/basic_string|to_string|stoi|stol|stoul|stod/.test(name)) return 'libc++ strings';
      if (/regex/.test(name)) return 'libc++ regex';
      return 'libc++ other';
    }
    return 'C++ ' + ns[1];
  }
  if (/\(/.test(name)) return 'C++ global functions';
  return 'C (libc, malloc, printf)';
};

const groups = new Map();
let code = 0;
for (const b of bodies) {
  const g = group(names.get(b.index));
  const e = groups.get(g) || { size: 0, count: 0, chunks: [] };
  e.size += b.size; e.count++; e.chunks.push(bytes.subarray(b.start, b.start + b.size));
  groups.set(g, e);
  code += b.size;
}
const gz = (buf) => zlib.gzipSync(buf, { level: 9 }).length;
console.log(`${file}: ${bytes.length} bytes, gzip ${gz(bytes)}; code ${code} bytes in ${bodies.length} functions, data ${dataBytes} bytes (gzip ${gz(data)})`);
console.log('\nby group (code bytes, gzip of the group alone, functions):');
for (const [g, e] of [...groups].sort((a, b) => b[1].size - a[1].size)) {
  console.log(`  ${String(e.size).padStart(8)} ${String(gz(Buffer.concat(e.chunks))).padStart(7)} ${String(e.count).padStart(5)}  ${g}`);
}
console.log(`\nlargest ${topArg} functions:`);
for (const b of [...bodies].sort((x, y) => y.size - x.size).slice(0, Number(topArg))) {
  console.log(`  ${String(b.size).padStart(8)}  ${(names.get(b.index) || '?').slice(0, 110)}`);
}
