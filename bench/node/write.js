'use strict';
// The peer of the write rows: Node's socket.write of the decoded 64 KiB
// buffer to the drain server, as fast as the socket takes it, until BYTES
// are written and the server's receipt arrives. Prints MB/s.
//   node write.js PORT BYTES
const net = require('net');
const { chunkBytes, pattern, finish, fail } = require('./common');

const [port, bytes] = process.argv.slice(2).map(Number);
const chunk = pattern(chunkBytes);
const chunks = Math.ceil(bytes / chunkBytes);
const started = process.hrtime.bigint();
let written = 0;
const socket = net.connect({ host: '127.0.0.1', port });

function writeMore() {
  while (written < chunks) {
    written += 1;
    if (!socket.write(chunk)) {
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
