'use strict';
// One write of a base64 text of `length` characters ('QUJD' repeated) to the
// drain server through the socket module; done once the write resolves.

function App({ port, length }) {
  const socket = NativeModules.QuorvaneSocket;
  const probe = NativeModules.BenchProbe;
  const text = 'QUJD'.repeat(length / 4);
  probe.begin();
  socket
    .connect('127.0.0.1', port, 10000)
    .then((id) =>
      socket.write(id, text).then(() => {
        probe.done(text.length);
        socket.close(id);
      }))
    .catch((error) => probe.fail(String(error.message)));
}

AppRegistry.registerComponent('main', () => App);
