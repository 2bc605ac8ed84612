// Fixture page script: calls "echo" through the host bridge, then reports the reply back.
const host = window.__QX_HOST__;
if (host) {
  host.invoke('echo', { word: 'ping' }).then(
    (reply) => host.invoke('report', { reply }),
    (err) => host.invoke('report', { error: err }));
}
