// Reports what this page could do to the test server on 127.0.0.1:8000; the
// end-to-end test reads the reports. The test server sends no CORS headers, so
// each fetch fails in the page after its request has arrived.
const report = (what) => fetch(`http://127.0.0.1:8000/report/${what}`).catch(() => {});

report("module-ran");

// The content policy allows the local API server on 8000 only.
fetch("http://127.0.0.1:8005/other-port").then(
  () => report("other-port-allowed"),
  () => report("other-port-refused"),
);

// An in-app route gets the entry page.
fetch("/login")
  .then((answer) => answer.text())
  .then((text) => report(text.includes("Host fixture page") ? "login-entry-page" : "login-other"));

// Host commands: a granted one answers; the opener refuses a scheme outside its list.
window.__KEELORY__.invoke("plugin:app|version").then((v) => report(`app-version-${v}`));
window.__KEELORY__.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }).then(
  () => report("file-opened"),
  () => report("file-refused"),
);
window.__KEELORY__.invoke("plugin:opener|reveal_item_in_dir", { path: "/etc" }).then(
  () => report("reveal-shown"),
  () => report("reveal-refused"),
);

// Notifications: the host grants them to its own origin before the page
// runs, and one can be shown. Only the test with a report server on 8000
// shows one: without a notification service (as under Xvfb) the desktop's
// notification plumbing can hold up the host's exit for the length of a
// D-Bus time-out, which the other tests' closing checks would mistake for
// a host that does not end.
if ("Notification" in window) {
  report(`notifications-${Notification.permission}`);
  fetch("http://127.0.0.1:8000/report/notification-wanted", { mode: "no-cors" }).then(() => {
    try {
      new Notification("Keelory", { body: "1 maintenance task due this week" });
      report("notification-made");
    } catch {
      report("notification-failed");
    }
  }, () => {});
} else {
  report("notifications-missing");
}

// Clicks, after the link script has had its turn: keep the page where it is.
window.addEventListener("click", (event) => event.preventDefault());
const click = (id, init = {}) =>
  document.getElementById(id).dispatchEvent(
    new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, button: 0, ...init }),
  );
click("https-blank", { altKey: true }); // ignored: Alt
click("https-blank", { metaKey: true }); // ignored: Meta
click("https-blank", { button: 1 }); // ignored: not the main button
click("ftp-blank"); // ignored: scheme
click("file-blank"); // ignored: scheme
click("https-plain"); // ignored: no new window, no Ctrl or Shift
click("https-blank"); // opened
click("mailto-blank"); // opened
click("https-plain", { ctrlKey: true }); // opened: Ctrl
click("inner"); // opened: the anchor is an ancestor of the clicked element

// A document opened from an object address gets a window of its own.
const text = URL.createObjectURL(new Blob(["Engine manual, page 1"], { type: "text/plain" }));
window.open(text, "_blank", "noopener,noreferrer");

// A window the page opened, sent outside by a script: the browser gets the
// address, the window does not; then it closes itself.
const note = URL.createObjectURL(new Blob(["A note"], { type: "text/plain" }));
const sent = window.open(note, "_blank");
setTimeout(() => {
  sent.location.href = "https://example.com/pushed-by-script";
  setTimeout(() => sent.close(), 300);
}, 300);

setTimeout(() => report("clicks-done"), 900);
