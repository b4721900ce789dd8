// Questions answered over HTTP by a real keelory-api from uploaded manuals:
// page-accurate citations, the system filter, deletion, conversations and
// their history, and malformed bodies.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { existsSync } from 'node:fs';
import { serverBinary, startServer } from '../server/keelory-api.mjs';
import { makePdf, signedInClient } from './documents.mjs';

const ENGINE_MANUAL = makePdf([
  ['Marine Diesel Engine - Owner\'s Manual', 'Read this manual before operating the engine.'],
  ['Lubrication', 'Change the engine oil and oil filter every 250 hours or once a season.',
    'Use SAE 15W-40 oil. Check the oil level on the dipstick before each start.'],
  ['Raw-Water Cooling System', 'Replace the raw-water impeller every 200 hours or annually,',
    'whichever comes first.', 'WARNING: Close the seacock before removing the pump cover.',
    '1. Close the seacock.', '2. Remove the pump cover screws and the cover.',
    '3. Pull the impeller out with impeller pliers.'],
  ['Troubleshooting', 'Overheating is most often caused by a worn impeller or a blocked',
    'raw-water strainer. Contact an authorised dealer if the engine still overheats.'],
]);

describe('answers from documents over HTTP', { skip: existsSync(serverBinary()) ? false : 'keelory-api is not built' }, () => {
  let server;
  let alice;
  let bob;
  let manualId;

  before(async () => {
    server = await startServer();
    bob = await signedInClient(server, 'bob@example.com', 'Bob password 42');
    alice = await signedInClient(server, 'alice@example.com', 'Alice password 42');
    const uploaded = await alice.upload('engine-manual.pdf', ENGINE_MANUAL, 'Engines', 'application/pdf');
    assert.equal(uploaded.status, 200, JSON.stringify(uploaded.body));
    manualId = uploaded.body.id;
    const pump = await alice.upload('watermaker.txt', 'Watermaker\n\nReplace the prefilter every 100 hours.', 'Plumbing', 'text/plain');
    assert.equal(pump.status, 200);
    // Answered at once; the text is read in the background.
    assert.match(uploaded.body.text_status, /^(pending|indexing)$/);
    await alice.waitUntilRead(manualId);
    await alice.waitUntilRead(pump.body.id);
  });

  after(async () => { await server?.stop(); });

  const ask = (client, message, extra = {}) => client.request('POST', '/chat/', {
    message, system_tag: null, mode: 'offline', session_id: null, ...extra,
  });

  it('answers from the page that says it and cites that page', async () => {
    const { status, body } = await ask(alice, 'How often should the raw-water impeller be replaced?');
    assert.equal(status, 200, JSON.stringify(body));
    // The answering sentence comes first, under no heading.
    assert.match(body.reply, /^Replace the raw-water impeller every 200 hours or annually, whichever comes first\. \(engine-manual\.pdf, p\. 3\)/);
    assert.match(body.reply, /Step-by-Step Troubleshooting\n1\. Close the seacock\./);
    assert.match(body.reply, /Safety Considerations\n- WARNING: Close the seacock/);
    assert.match(body.reply, /without a language model/);
    assert.equal(body.references.length, 1);
    const { page_numbers: pages, highlights, ...reference } = body.references[0];
    assert.deepEqual(highlights[0], {
      page: 3, text: 'Replace the raw-water impeller every 200 hours or annually, whichever comes first.',
    }, 'the cited sentences travel with the reference, for the viewer to mark');
    assert.deepEqual(reference, {
      label: 'engine-manual.pdf', source_name: 'engine-manual.pdf', source_type: 'document',
      source_id: manualId,
    });
    assert.equal(pages[0], 3, 'the page that answers is cited first');
  });

  it('keeps a conversation and returns it in order with its references', async () => {
    const first = await ask(alice, 'What oil should the engine use?');
    assert.equal(first.status, 200);
    assert.deepEqual(first.body.references[0].page_numbers, [2]);
    const second = await ask(alice, 'Why does the engine overheat?', { session_id: first.body.session_id });
    assert.equal(second.body.session_id, first.body.session_id);
    assert.match(second.body.reply, /worn impeller/);

    const sessions = await alice.request('GET', '/chat/history/sessions/');
    const session = sessions.body.find((s) => s.session_id === first.body.session_id);
    assert.equal(session.title, 'What oil should the engine use?');
    const history = await alice.request('GET', `/chat/history/${first.body.session_id}`);
    assert.deepEqual(history.body.map((e) => e.message), ['What oil should the engine use?', 'Why does the engine overheat?']);
    assert.deepEqual(history.body[0].references, first.body.references);
    assert.ok(history.body[1].timestamp);
  });

  it('searches only the chosen system and only the user\'s own documents', async () => {
    const plumbing = await ask(alice, 'How often should the impeller be replaced?', { system_tag: 'Plumbing' });
    assert.deepEqual(plumbing.body.references, []);
    assert.match(plumbing.body.reply, /could not find anything in your Plumbing documents/);
    const other = await ask(bob, 'How often should the raw-water impeller be replaced?');
    assert.equal(other.status, 200);
    assert.deepEqual(other.body.references, []);
    const foreign = await ask(bob, 'impeller', { session_id: plumbing.body.session_id });
    assert.equal(foreign.status, 404);
  });

  it('refuses malformed bodies with 422', async () => {
    const bodies = [
      '{"message": "x", "mode": "offline"', '[]', '{"message": "", "mode": "offline"}',
      '{"message": "x", "mode": "cloud"}', '{"message": "x", "mode": "offline", "system_tag": "Galley"}',
    ];
    for (const raw of bodies) {
      const { status, body } = await alice.request('POST', '/chat/', undefined, raw);
      assert.equal(status, 422, raw);
      assert.equal(typeof body.detail, 'string');
    }
    const unknown = await ask(alice, 'oil', { session_id: 'no-such-session' });
    assert.equal(unknown.status, 404);
  });

  it('never cites a deleted document again', async () => {
    const removed = await alice.request('DELETE', `/documents/${manualId}`);
    assert.equal(removed.status, 200);
    const { body } = await ask(alice, 'How often should the raw-water impeller be replaced?');
    assert.deepEqual(body.references, []);
  });

  it('keeps an unreadable document and says why', async () => {
    const broken = Buffer.concat([ENGINE_MANUAL.subarray(0, 20)]);
    const { status, body } = await alice.upload('broken.pdf', broken, 'Engines', 'application/pdf');
    assert.equal(status, 200, JSON.stringify(body));
    const kept = await alice.waitUntilRead(body.id);
    assert.equal(kept.text_status, 'unreadable');
    assert.match(kept.text_detail, /damaged or incomplete/);
    const list = await alice.request('GET', '/documents/');
    const readable = list.body.find((d) => d.filename === 'watermaker.txt');
    assert.equal(readable.text_status, 'complete');
    assert.deepEqual(readable.ocr_pages, []);
  });
});
