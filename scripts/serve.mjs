#!/usr/bin/env node
// A static server for the page (build/web/site) on localhost, with gzip as a
// production server sends it: `make serve`, the browser tests and the
// page's size budget all use it.
//   node scripts/serve.mjs [DIR] [PORT]   (default build/web/site, 8000)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
  '.png': 'image/png',
  '.gif': 'image/gif',
};
const compressible = new Set(['.html', '.js', '.mjs', '.css', '.wasm', '.webmanifest', '.json']);

// Serves `root`; returns { url, close, sent } where sent() lists what was
// sent since the start: { path, bytes } with bytes as they went on the wire.
export async function serve(root, { port = 0, host = '127.0.0.1' } = {}) {
  const base = path.resolve(root);
  const gzipped = new Map();  // file -> { mtime, data }
  const sent = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    let rel = decodeURIComponent(url.pathname).replace(/^\/+/, '');
    if (rel === '' || rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(base, rel);
    if (!file.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.stat(file, (err, stat) => {
      if (err || !stat.isFile()) {
        res.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
        return;
      }
      const ext = path.extname(file);
      // Revalidated on every load; unchanged files cost a 304.
      const etag = `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}"`;
      const headers = { 'content-type': types[ext] || 'application/octet-stream', 'cache-control': 'no-cache', etag };
      if (req.headers['if-none-match'] === etag) {
        sent.push({ path: url.pathname, bytes: 0 });
        res.writeHead(304, headers).end();
        return;
      }
      let data = fs.readFileSync(file);
      if (compressible.has(ext) && /\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
        let cached = gzipped.get(file);
        if (!cached || cached.mtime !== stat.mtimeMs) {
          cached = { mtime: stat.mtimeMs, data: zlib.gzipSync(data, { level: 9 }) };
          gzipped.set(file, cached);
        }
        data = cached.data;
        headers['content-encoding'] = 'gzip';
        headers.vary = 'accept-encoding';
      }
      headers['content-length'] = data.length;
      sent.push({ path: url.pathname, bytes: data.length });
      res.writeHead(200, headers);
      res.end(req.method === 'HEAD' ? undefined : data);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  return {
    url: `http://${host}:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
    sent: () => sent.slice(),
  };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] || path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../build/web/site');
  const port = Number(process.argv[3] || 8000);
  if (fs.existsSync(path.join(root, 'CMakeCache.txt'))) {
    console.error(`plasmascape: ${root} is a build folder; serve the page's own, ${path.join(root, 'site')}`);
    process.exit(2);
  }
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`plasmascape: ${root} holds no page; build it with make web`);
    process.exit(2);
  }
  try {
    const { url } = await serve(root, { port });
    console.log(`Serving ${root} at ${url} (gzip); Ctrl+C stops`);
  } catch (e) {
    console.error(`plasmascape: cannot serve on port ${port} (${e.code || e.message}); ` +
      'give another: make serve PORT=8001');
    process.exit(1);
  }
}
