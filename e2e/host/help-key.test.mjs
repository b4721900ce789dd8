// F1 in the desktop window opens the help page. Only the real window shows
// this: the key has to pass GTK and WebKit to reach the page. The window is
// read back with tesseract (OCR) from a screenshot, as nothing else of the
// page is visible from outside.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import path from "node:path";
import os from "node:os";
import { existsSync } from "node:fs";
import { productHost, makeResourceFolder, startHost, findWindow, screenshot, waitFor } from "./harness.mjs";

const run = promisify(execFile);

/** The words the window shows, as tesseract reads a screenshot of it. */
async function windowText(id, picture) {
  await screenshot(picture, id);
  const { stdout } = await run("tesseract", [picture, "-", "--psm", "3"], { maxBuffer: 4 * 1024 * 1024 });
  return stdout.replace(/\s+/g, " ");
}

const missing = ["/usr/bin/tesseract", "/usr/bin/xdotool"].find((tool) => !existsSync(tool));

test("F1 in the window opens the help page from the sign-in page", { skip: missing ? `${missing} is not installed` : false }, async () => {
  const folder = await makeResourceFolder({ host: productHost, server: "real" });
  const running = startHost(folder);
  const picture = path.join(folder.root, "window.png");
  try {
    await waitFor("the ready line", () => running.line("[keelory] API ready on port "));
    const id = await findWindow();
    // A fresh data folder has no account: the sign-in page shows first.
    await waitFor("the sign-in page", async () => /sign in to access/i.test(await windowText(id, picture)), 90000);
    assert.doesNotMatch(await windowText(id, picture), /Resetting a password/);

    // The key goes to the focused window through the X server, as a keyboard's would.
    await run("xdotool", ["windowfocus", "--sync", id]);
    await run("xdotool", ["mousemove", "--window", id, "40", "400", "click", "1"]);
    await run("xdotool", ["key", "F1"]);
    await waitFor("the help page", async () => /Resetting a password/.test(await windowText(id, picture)), 30000);
    const shown = await windowText(id, picture);
    assert.match(shown, /Help/);
    assert.match(shown, /Back to sign in/);
  } finally {
    // The last picture stays for a look after a failure.
    if (existsSync(picture)) await run("cp", [picture, path.join(os.tmpdir(), "keelory-help-key.png")]);
    await running.stop();
    await folder.remove();
  }
});
