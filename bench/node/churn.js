'use strict';
// The peer of the churn rows: COUNT connections to the churn server, PARALLEL
// at a time, each closed as soon as it is connected and followed by the next
// once its close is reported. Prints connections per second.
//   node churn.js PORT COUNT PARALLEL
const net = require('net');
const { finish, fail } = require('./common');

const [port, count, parallel] = process.argv.slice(2).map(Number);
const started = process.hrtime.bigint();
let opened = 0;
let closed = 0;

function connectNext() {
  if (opened >= count) return;
  opened += 1;
  const socket = net.connect({ host: '127.0.0.1', port });
  socket.on('connect', () => socket.destroy());
  socket.on('error', (error) => fail(error.message));
  socket.on('close', () => {
    closed += 1;
    if (closed === count) finish(started, count);
    else connectNext();
  });
}

for (let lane = 0; lane < parallel; lane += 1) connectNext();
