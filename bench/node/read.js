'use strict';
// The peer of the read rows: Node's net client reads BYTES from the stream
// server and turns each chunk into base64 text, counting the bytes the text
// stands for. Prints MB/s.
//   node read.js PORT BYTES
const net = require('net');
const { decodedLength, finish, fail } = require('./common');

const [port, bytes] = process.argv.slice(2).map(Number);
const started = process.hrtime.bigint();
let received = 0;
const socket = net.connect({ host: '127.0.0.1', port });
socket.on('data', (chunk) => {
  received += decodedLength(chunk.toString('base64'));
  if (received >= bytes) {
    finish(started, bytes / 1e6);
    socket.destroy();
  }
});
socket.on('error', (error) => fail(error.message));
socket.on('close', () => {
  if (received < bytes) fail('the stream ended early');
});
