// Small real documents for tests and the benchmark: a PDF writer (Helvetica
// text, one content stream per page) and a signed-in API user.
import { Amplify } from 'aws-amplify';
import { fetchAuthSession, signIn } from 'aws-amplify/auth';
import { cognitoUserPoolsTokenProvider } from 'aws-amplify/auth/cognito';

function pdfString(text) {
  return `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;
}

/** A PDF whose page i shows the lines pages[i] (Latin-1 text). */
export function makePdf(pages) {
  const objects = [];
  const add = (body) => { objects.push(body); return objects.length; };
  const catalog = add(null);
  const tree = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const kids = [];
  for (const lines of pages) {
    const text = `BT /F1 10 Tf 13 TL 56 750 Td\n${lines.map((l) => `${pdfString(l)} Tj T*`).join('\n')}\nET`;
    const content = add(`<< /Length ${Buffer.byteLength(text, 'latin1')} >>\nstream\n${text}\nendstream`);
    kids.push(add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 612 792] ` +
      `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`));
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// Node has no localStorage: the identity client keeps its session here.
export class MemoryStorage {
  constructor() { this.items = new Map(); }
  async setItem(key, value) { this.items.set(key, value); }
  async getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
  async removeItem(key) { this.items.delete(key); }
  async clear() { this.items.clear(); }
}

/** Creates an account on the started server, signs it in, and returns a small API client. */
export async function signedInClient(server, email, password) {
  server.addUser(email, password);
  Amplify.configure({
    Auth: {
      Cognito: {
        userPoolId: 'local_keelory',
        userPoolClientId: 'keelory-desktop',
        userPoolEndpoint: `${server.baseUrl}/identity`,
        loginWith: { email: true },
      },
    },
  });
  cognitoUserPoolsTokenProvider.setKeyValueStorage(new MemoryStorage());
  await signIn({ username: email, password });
  const token = (await fetchAuthSession()).tokens.idToken.toString();
  const auth = { Authorization: `Bearer ${token}` };
  return {
    token,
    async upload(name, bytes, tag, type) {
      const form = new FormData();
      form.append('file', new Blob([bytes], { type }), name);
      form.append('system_tag', tag);
      const response = await fetch(`${server.baseUrl}/documents/upload`, { method: 'POST', headers: auth, body: form });
      return { status: response.status, body: await response.json() };
    },
    /**
     * Waits until the service has read the text of the uploaded document `id`
     * (uploads are answered before that), and returns its listed record.
     */
    async waitUntilRead(id) {
      for (;;) {
        const response = await fetch(`${server.baseUrl}/documents/`, { headers: auth });
        const record = (await response.json()).find((d) => d.id === id);
        if (!record) throw new Error(`document ${id} is not listed`);
        if (record.text_status !== 'pending' && record.text_status !== 'indexing') return record;
        await new Promise((resolve) => { setTimeout(resolve, 50); });
      }
    },
    async request(method, path, body, rawBody) {
      const response = await fetch(`${server.baseUrl}${path}`, {
        method,
        headers: { ...auth, 'Content-Type': 'application/json' },
        body: rawBody ?? (body === undefined ? undefined : JSON.stringify(body)),
      });
      const text = await response.text();
      return { status: response.status, body: text ? JSON.parse(text) : null };
    },
  };
}
