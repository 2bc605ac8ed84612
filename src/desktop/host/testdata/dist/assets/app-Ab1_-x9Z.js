// Fixture page script: calls "echo" through the host bridge and shows the reply in the title.
const host = window.__QX_HOST__;
if (host) {
  host.invoke('echo', { word: 'ping' }).then(
    (reply) => { document.title = 'reply:' + JSON.stringify(reply); },
    (err) => { document.title = 'error:' + JSON.stringify(err); });
}
