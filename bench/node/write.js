'use strict';
// The peers of the write rows: Node's socket.write to the drain server, as
// fast as the socket takes it, until BYTES are written and the server's
// receipt arrives. Prints MB/s.
//   node write.js PORT BYTES [decode|raw]
// decode (the peer): the bridge's work, each 64 KiB chunk decoded from its
// base64 text with Buffer.from(text, 'base64') and then written.
// raw (a reference): the same decoded buffer written each time.
const net = require('net');
const { chunkBytes, pattern, finish, fail } = require('./common');

const [port, bytes] = process.argv.slice(2, 4).map(Number);
const mode = process.argv[4] ?? 'decode';
if (mode !== 'decode' && mode !== 'raw') throw new Error(`unknown mode ${mode}`);
const decoded = pattern(chunkBytes);
const text = decoded.toString('base64');
const nextChunk = mode === 'raw' ? () => decoded : () => Buffer.from(text, 'base64');
const chunks = Math.ceil(bytes / chunkBytes);
const started = process.hrtime.bigint();
let written = 0;
const socket = net.connect({ host: '127.0.0.1', port });

function writeMore() {
  while (written < chunks) {
    written += 1;
    if (!socket.write(nextChunk())) {
      socket.once('drain', writeMore);
      return;
    }
  }
}

socket.on('connect', writeMore);
socket.on('data', () => {
  finish(started, (chunks * chunkBytes) / 1e6);
  socket.destroy();
});
socket.on('error', (error) => fail(error.message));
