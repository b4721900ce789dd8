// A four-page engine manual whose third page answers the impeller question,
// uploaded as a signed-in page's user: the viewer scenarios' document.
import assert from 'node:assert/strict';
import { makePdf } from '../answers/documents.mjs';
import { idTokenOf } from '../library/apiAsUser.mjs';
import { API_URL } from './harness.mjs';

export const MANUAL = makePdf([
  ['Marine Diesel Engine Owner\'s Manual', 'Read this manual before operating the engine.'],
  ['Lubrication', 'Change the engine oil and oil filter every 250 hours.'],
  ['Raw-Water Cooling System', 'Replace the raw-water impeller every 200 hours or annually,',
    'whichever comes first.', 'WARNING: Close the seacock before removing the pump cover.'],
  ['Troubleshooting', 'Overheating is most often caused by a worn impeller or a blocked strainer.'],
]);

/** Uploads a PDF as the page's user and waits until its text is read; the document's id. */
export async function uploadManual(page, name, bytes) {
  const form = new FormData();
  form.append('file', new Blob([bytes], { type: 'application/pdf' }), name);
  form.append('system_tag', 'Engines');
  const response = await fetch(`${API_URL}/documents/upload`, {
    method: 'POST', headers: { Authorization: `Bearer ${await idTokenOf(page)}` }, body: form,
  });
  assert.equal(response.status, 200, await response.text());
  // The text is read after the upload is answered: wait until it is in.
  for (let tries = 0; tries < 240; tries += 1) {
    const list = await fetch(`${API_URL}/documents/`, { headers: { Authorization: `Bearer ${await idTokenOf(page)}` } });
    const documents = await list.json();
    const read = documents.find((d) => d.filename === name && d.text_status === 'complete');
    if (read) return read.id;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  assert.fail(`the text of ${name} was never read`);
}
