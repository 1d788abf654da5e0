'use strict';
// Opens `amount` connections to the churn server, `parallel` at a time, each
// closed as soon as it is connected and followed by the next once its close
// is reported.

function App({ port, amount, parallel }) {
  const socket = NativeModules.QuorvaneSocket;
  const probe = NativeModules.BenchProbe;
  let opened = 0;
  let closed = 0;
  const fail = (error) => probe.fail(String(error.message));
  const connectNext = () => {
    if (opened >= amount) return;
    opened += 1;
    socket
      .connect('127.0.0.1', port, 10000)
      .then((id) => socket.close(id))
      .catch(fail);
  };
  const listeners = [
    socket.addListener('onClose', () => {
      closed += 1;
      if (closed < amount) return connectNext();
      probe.done(closed);
      listeners.forEach((listener) => listener.remove());
    }),
    socket.addListener('onError', ({ message }) => probe.fail(message)),
  ];
  probe.begin();
  for (let lane = 0; lane < parallel; lane += 1) connectNext();
}

AppRegistry.registerComponent('main', () => App);
