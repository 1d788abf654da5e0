'use strict';
// The peer of the write memory row: one write of a base64 text of LENGTH
// characters ('QUJD' repeated) to the drain server, decoded with
// Buffer.from(text, 'base64') as the bridge decodes it. Once the write has
// been handed to the system, prints the process's peak resident set in MiB.
//   node write_memory.js PORT LENGTH
const net = require('net');
const { fail } = require('./common');

const [port, length] = process.argv.slice(2).map(Number);
const text = 'QUJD'.repeat(length / 4);
const socket = net.connect({ host: '127.0.0.1', port });
socket.on('connect', () => {
  socket.write(Buffer.from(text, 'base64'), (error) => {
    if (error) fail(error.message);
    const peakMiB = process.resourceUsage().maxRSS / 1024;
    process.stdout.write(`${peakMiB}\n`, () => process.exit(0));
  });
});
socket.on('error', (error) => fail(error.message));
