// The document viewer on a scanned manual (image-only pages, read by text
// recognition) against a real keelory-api: the cited row of its service
// table is marked over the words recognised on the page image.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { uploadManual } from './cited-manual.mjs';
import { missingServer, signIn, startStack, UI_URL } from './harness.mjs';

const corpusTool = path.join(process.env.KEELORY_BUILD_DIR ?? '', 'server', 'src', 'docs', 'keelory-scan-corpus');
const skip = missingServer() ?? (existsSync(corpusTool) ? false : `no ${corpusTool}`);

describe('document viewer on a scanned manual', { skip }, () => {
  let stack;
  let scratch;
  before(async () => {
    stack = await startStack({ email: 'scan-viewer@example.com' });
    scratch = mkdtempSync(path.join(tmpdir(), 'keelory-scan-viewer-'));
  });
  after(async () => {
    await stack?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('marks the cited passage over the recognised words of the page image', async () => {
    // Two pages: prose, then the service table with its shaded head.
    const made = spawnSync(corpusTool, [scratch, '2'], { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
    const page = await stack.newPage();
    await signIn(page, stack.email, stack.password);
    const id = await uploadManual(page, 'scanned-manual.pdf', readFileSync(path.join(scratch, 'scan.pdf')));

    const viewer = await page.context().newPage();
    await viewer.goto(`${UI_URL}/viewer/${id}?page=2&h=${encodeURIComponent('Gearbox oil Every 900 hours Change gearbox oil')}`);
    const marks = viewer.getByTestId('scan-cited');
    await marks.first().waitFor({ state: 'attached', timeout: 60_000 });
    if (process.env.KEELORY_SCREENSHOT_DIR) await viewer.screenshot({ path: `${process.env.KEELORY_SCREENSHOT_DIR}/viewer-scan.png` });
    // One box over the row, on the page and across most of the table's width.
    const pageBox = await viewer.getByTestId('pdf-page').boundingBox();
    const mark = await marks.first().boundingBox();
    assert.ok(pageBox && mark, 'the page and its mark are drawn');
    assert.ok(mark.x >= pageBox.x && mark.x + mark.width <= pageBox.x + pageBox.width + 1);
    assert.ok(mark.width > pageBox.width * 0.4, `the mark spans the row: ${mark.width} of ${pageBox.width}`);
    assert.ok(mark.height < pageBox.height * 0.05, 'the mark is one row high');
    assert.ok(mark.y > pageBox.y + pageBox.height * 0.1 && mark.y < pageBox.y + pageBox.height * 0.4,
      'the mark is where the row is, near the top of the page');
  });
});
