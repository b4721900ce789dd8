// The network between a desktop's keelory-api and its cloud, for tests: it
// passes requests through to the cloud, or fails them the way networks and
// services fail (connection dropped, an error status, an unreadable answer,
// slowness, a cloud that dies in the middle of a download, an answer with a
// field the desktop cannot use).
import http from 'node:http';
import net from 'node:net';

/** A loopback port free at the time of asking. */
export async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve) => { probe.listen(0, '127.0.0.1', resolve); });
  const { port } = probe.address();
  await new Promise((resolve) => { probe.close(resolve); });
  return port;
}

export async function startCloudLink(cloudPort) {
  let mode = 'pass';
  let delayMs = 0;
  let downloadsLeft = Infinity;
  let rewriter = null;
  const sockets = new Set();

  const server = http.createServer(async (req, res) => {
    if (delayMs > 0) await new Promise((resolve) => { setTimeout(resolve, delayMs); });
    if (mode === 'down') { req.socket.destroy(); return; }
    if (mode === 'error' && req.url !== '/health') {
      res.writeHead(500, { 'content-type': 'application/json' });
      res.end('{"detail":"the cloud database is unavailable"}');
      return;
    }
    if (mode === 'garbage' && req.url !== '/health') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end('{"changes": [ this is not json');
      return;
    }
    if (/^\/documents\/\d+\/view$/.test(req.url) && downloadsLeft-- <= 0) {
      // The cloud vanishes halfway through the file.
      res.writeHead(200, { 'content-type': 'application/pdf', 'content-length': '100000' });
      res.write('%PDF-1.4\n');
      setTimeout(() => req.socket.destroy(), 20);
      return;
    }
    const upstream = http.request(
      { host: '127.0.0.1', port: cloudPort, method: req.method, path: req.url, headers: { ...req.headers, host: `127.0.0.1:${cloudPort}` } },
      (answer) => {
        if (!rewriter || !/json/.test(answer.headers['content-type'] ?? '')) {
          res.writeHead(answer.statusCode, answer.headers);
          answer.pipe(res);
          return;
        }
        const parts = [];
        answer.on('data', (part) => parts.push(part));
        answer.on('end', () => {
          const text = JSON.stringify(rewriter(req.url, JSON.parse(Buffer.concat(parts).toString())));
          const headers = { ...answer.headers, 'content-length': String(Buffer.byteLength(text)) };
          delete headers['transfer-encoding'];
          res.writeHead(answer.statusCode, headers);
          res.end(text);
        });
      },
    );
    upstream.on('error', () => req.socket.destroy());
    req.pipe(upstream);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });

  return {
    url: `http://127.0.0.1:${server.address().port}`,
    /** 'pass', 'down', 'error' (500) or 'garbage'. */
    set(newMode, { delay = 0 } = {}) { mode = newMode; delayMs = delay; downloadsLeft = Infinity; rewriter = null; },
    /** Passes the cloud's JSON answers through `change(url, json)`, which returns what the desktop gets. */
    rewrite(change) { rewriter = change; },
    /** Lets `count` file downloads through, then cuts the next ones off midway. */
    dieAfterDownloads(count) { downloadsLeft = count; },
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => { server.close(resolve); });
    },
  };
}
